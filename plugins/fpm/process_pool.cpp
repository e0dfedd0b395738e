#include "process_pool.h"

#include <vector>

#include "process_manager.h"

namespace {

constexpr DWORD kRestartPauseMs = 100;
constexpr DWORD kCreationFlags =
    CREATE_NO_WINDOW | CREATE_SUSPENDED | CREATE_BREAKAWAY_FROM_JOB | EXTENDED_STARTUPINFO_PRESENT;

const FpmApplication* FindApplication(SOCKET socket) {
    const FpmApplication* found = nullptr;
    for (const FpmApplication& application : g_fpmApplications) {
        if (application.socket == socket) found = &application;
    }
    return found;
}

// Creates the process suspended, with the listening socket as its standard
// input and as the only handle it inherits: client connections, pipes and
// other sockets of this process stay out of it.
bool CreateApplicationProcess(const FpmApplication& application, SOCKET socket, PROCESS_INFORMATION* process) {
    HANDLE inherited = reinterpret_cast<HANDLE>(socket);
    SIZE_T listSize = 0;
    InitializeProcThreadAttributeList(nullptr, 1, 0, &listSize);
    std::vector<char> listMemory(listSize);
    auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(listMemory.data());
    if (!InitializeProcThreadAttributeList(list, 1, 0, &listSize)) return false;
    bool created = false;
    if (UpdateProcThreadAttribute(list, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, &inherited, sizeof inherited, nullptr,
                                  nullptr)) {
        STARTUPINFOEXA startup = {};
        startup.StartupInfo.cb = sizeof startup;
        startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
        startup.StartupInfo.hStdInput = inherited;
        startup.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
        startup.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
        startup.lpAttributeList = list;
        std::vector<char> commandLine(application.process.begin(), application.process.end());
        commandLine.push_back('\0');
        *process = {};
        created = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, kCreationFlags, nullptr, nullptr,
                                 &startup.StartupInfo, process);
    }
    DeleteProcThreadAttributeList(list);
    // A process that runs no Windows program comes back without handles.
    if (created && (process->hProcess == nullptr || process->hThread == nullptr)) {
        if (process->hProcess) CloseHandle(process->hProcess);
        if (process->hThread) CloseHandle(process->hThread);
        created = false;
    }
    return created;
}

void CloseProcessHandles(const PROCESS_INFORMATION& process) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
}

void EndNewProcess(const PROCESS_INFORMATION& process) {
    TerminateProcess(process.hProcess, 1);
    CloseProcessHandles(process);
}

bool Stopping() { return InterlockedCompareExchange(&g_fpmStopping, 0, 0) != 0; }

}  // namespace

DWORD WINAPI SpawnChildThreadProc(LPVOID parameter) {
    SpawnChild(reinterpret_cast<SOCKET>(parameter));
    InterlockedDecrement(&g_fpmRunningSlots);
    return 0;
}

void SpawnChild(SOCKET socket) {
    while (!Stopping()) {
        const FpmApplication* application = FindApplication(socket);
        if (application == nullptr) return;
        PROCESS_INFORMATION process;
        if (!CreateApplicationProcess(*application, socket, &process)) {
            PrintFpmError("An Error occurred at SpawnChild() --> CreateProcess().");
            return;
        }
        if (!AssignProcessToJobObject(g_fpmJob, process.hProcess)) {
            EndNewProcess(process);
            PrintFpmError("An Error occurred at SpawnChild() --> AssignProcessToJobObject().");
            return;
        }
        if (ResumeThread(process.hThread) == static_cast<DWORD>(-1)) {
            EndNewProcess(process);
            PrintFpmError("An Error occurred at SpawnChild() --> ResumeThread().");
            return;
        }
        WaitForSingleObject(process.hProcess, INFINITE);
        CloseProcessHandles(process);
        Sleep(kRestartPauseMs);
    }
}
