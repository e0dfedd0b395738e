// Varne_FPM.dll: keeps pools of FastCGI application processes running for the
// server's FastCGI plug-in to reach over TCP. It answers no requests itself.
#define VARNE_PLUGIN_BUILD
#include "plugin-api/varne_plugin.h"

#include <cstring>

#include "process_manager.h"

namespace {

const char kName[] = "FastCGI 进程管理器";
const char kVersion[] = "1.0";
const char kAuthor[] = "Dunmere";
const char kDescription[] = "本插件用于管理 FastCGI 进程以便 Web Server 连接。要使用 FastCGI，请选用 FastCGI 插件。";
const char kRejectMessage[] = "本插件仅仅用于维护 FastCGI 进程池。\r\n要使用 FastCGI 运行您的程序，请选用 FastCGI 插件。";

// Every request sent to this plug-in is refused: the server is asked for a 500 error page carrying
// kRejectMessage, then told the request is over, and 0 is returned regardless of either call's
// result.
int32_t RejectFpmRequest(VarneConnectionId connection, ServerSupportFunction serverSupport) {
    serverSupport(connection, SupportErrorPage, 500, kRejectMessage, static_cast<int32_t>(std::strlen(kRejectMessage)));
    serverSupport(connection, SupportEndRequest, 0, nullptr, 0);
    return 0;
}

}  // namespace

extern "C" {

// Hands out pointers to static strings, which stay valid for the module's life and are not freed
// by the caller.
void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                    const char** description) {
    *name = kName;
    *version = kVersion;
    *author = kAuthor;
    *description = kDescription;
}

// The second argument is not used; InitProcessManager's 1 or 0 is passed straight back.
int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t) { return InitProcessManager(interfaceVersion); }

int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction, WriteClientFunction,
                                    GetPostDataFunction, ServerSupportFunction serverSupport) {
    return RejectFpmRequest(connection, serverSupport);
}

// Stops the pools and releases the job and the socket library; FreeProcessManager always returns
// 1.
int32_t VARNE_CALL Varne_FreePlugin(void) { return FreeProcessManager(); }

}  // extern "C"
