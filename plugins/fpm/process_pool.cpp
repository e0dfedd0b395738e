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

// PROC_THREAD_ATTRIBUTE_JOB_LIST, which the headers offer only for newer
// target versions.
constexpr DWORD_PTR kJobListAttribute = 13 | PROC_THREAD_ATTRIBUTE_INPUT;

// The attributes of a new application process: the listening socket as the
// only handle it inherits, so that client connections, pipes and other
// sockets of this process stay out of it; and, where the system offers it,
// the job it is born in, so that it cannot outlive this process even when
// this process ends before the process is put into the job.
class ChildAttributes {
public:
    ChildAttributes(HANDLE* inherited, HANDLE* job) {
        SIZE_T size = 0;
        InitializeProcThreadAttributeList(nullptr, 2, 0, &size);
        memory_.resize(size);
        auto list = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(memory_.data());
        if (!InitializeProcThreadAttributeList(list, 2, 0, &size)) return;
        list_ = list;
        ready_ = UpdateProcThreadAttribute(list_, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited, sizeof *inherited,
                                           nullptr, nullptr);
        UpdateProcThreadAttribute(list_, 0, kJobListAttribute, job, sizeof *job, nullptr, nullptr);
    }
    ~ChildAttributes() {
        if (list_) DeleteProcThreadAttributeList(list_);
    }
    ChildAttributes(const ChildAttributes&) = delete;
    ChildAttributes& operator=(const ChildAttributes&) = delete;

    LPPROC_THREAD_ATTRIBUTE_LIST List() const { return ready_ ? list_ : nullptr; }

private:
    std::vector<char> memory_;
    LPPROC_THREAD_ATTRIBUTE_LIST list_ = nullptr;
    bool ready_ = false;
};

// Creates the process suspended, with the listening socket as its standard input.
bool CreateApplicationProcess(const FpmApplication& application, SOCKET socket, PROCESS_INFORMATION* process) {
    HANDLE inherited = reinterpret_cast<HANDLE>(socket);
    HANDLE job = g_fpmJob;
    ChildAttributes attributes(&inherited, &job);
    if (attributes.List() == nullptr) return false;
    STARTUPINFOEXA startup = {};
    startup.StartupInfo.cb = sizeof startup;
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = inherited;
    startup.StartupInfo.hStdOutput = INVALID_HANDLE_VALUE;
    startup.StartupInfo.hStdError = INVALID_HANDLE_VALUE;
    startup.lpAttributeList = attributes.List();
    std::vector<char> commandLine(application.process.begin(), application.process.end());
    commandLine.push_back('\0');
    *process = {};
    bool created = CreateProcessA(nullptr, commandLine.data(), nullptr, nullptr, TRUE, kCreationFlags, nullptr,
                                  nullptr, &startup.StartupInfo, process);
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
