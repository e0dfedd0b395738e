#include <windows.h>

#include "common/file_object.h"
#include "config/config_tables.h"
#include "connection/connection_events.h"
#include "connection/deadline_watch.h"
#include "connection/engine_calls.h"
#include "connection/request_body.h"
#include "connection/stall_sweep.h"
#include "plugin-host/plugin_loader.h"
#include "process/error_log.h"
#include "process/exit_codes.h"
#include "process/globals.h"
#include "process/pid_file.h"
#include "process/roles.h"

namespace {

constexpr DWORD kSweepIntervalMs = 1000;

[[noreturn]] void FailWorker(const Text& message, unsigned exitCode) {
    WriteErrorLog(message);
    ExitProcess(exitCode);
}

// At once, then every second: closes the connections whose request stopped
// arriving and those whose reply stalled, and, unless KeepAlive is 0,
// disconnects without force every connection that has received nothing for
// KeepAlive milliseconds.
DWORD WINAPI IdleReaper(LPVOID) {
    for (;;) {
        if (g_settings.KeepAlive != 0)
            VE_Server_DisconnectSilenceConnections(g_server, static_cast<DWORD>(g_settings.KeepAlive), FALSE);
        CloseOverdueRequests();
        SweepStalledReplies(GetTickCount64());
        Sleep(kSweepIntervalMs);
    }
}

VE_ServerHandle CreateServer() {
    VE_ListenerHandle listener = Create_VE_TcpServerListener();
    if (listener == nullptr)
        FailWorker("[Worker] Error(10007) - Unable to create socket listener : " + SystemErrorText(GetLastError()),
                   kExitServerFailed);
    VE_ServerHandle server = Create_VE_TcpServer(listener);
    if (server == nullptr) FailWorker("[Worker] Error(10007) Unable to create server object.", kExitServerFailed);
    VE_Set_FN_Server_OnAccept(listener, OnAccept);
    VE_Set_FN_Server_OnReceive(listener, OnReceive);
    VE_Set_FN_Server_OnSend(listener, OnSend);
    VE_Set_FN_Server_OnClose(listener, OnClose);
    VE_Set_FN_Server_OnShutdown(listener, OnShutdown);
    VE_Server_SetWorkerThreadCount(server, static_cast<DWORD>(g_settings.WorkerThreads));
    VE_TcpServer_SetAcceptSocketCount(server, static_cast<DWORD>(g_settings.Connections));
    return server;
}

}  // namespace

void StartWorker() {
    const uint64_t startedAt = FileTimeTicksNow();
    LoadMimeTypes();
    LoadVirtualHosts();
    LoadHandlers();
    LoadPlugins();
    g_server = CreateServer();
    if (!VE_Server_Start(g_server, "0.0.0.0", static_cast<USHORT>(g_settings.Port)))
        FailWorker(Text("[Worker] Error(10007) Unable to start server object. ") +
                       VE_Server_GetLastErrorDesc(g_server),
                   kExitServerFailed);
    // Only a worker that holds the port names itself in the pid file and
    // clears the temporary folder: one started beside a running worker fails
    // above and touches none of that worker's files.
    WritePidFile(PidFilePath());
    RemoveLeftoverTempFiles(startedAt);
    DWORD threadId = 0;
    if (g_idleThreadStarter.StartThread(IdleReaper, nullptr, &threadId) == nullptr)
        FailWorker("[Worker] Error(10008) Unable to create a thread. " + SystemErrorText(GetLastError()),
                   kExitThreadFailed);
}
