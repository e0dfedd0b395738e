/*
 * Brings the process manager up and down. It reads the application list from the INI file and
 * starts Winsock. It creates a job whose closing kills its members, opens one listening TCP socket
 * per application and starts one pool thread per process slot. The pool threads share these
 * globals: they read g_fpmApplications and g_fpmJob, watch g_fpmStopping and decrement
 * g_fpmRunningSlots as they end. FreeProcessManager undoes the steps, checking each resource
 * first, so it also works after an InitProcessManager that stopped part way.
 */
#include "process_manager.h"

#include "common/code_page.h"
#include "common/program.h"
#include "process_pool.h"

std::vector<FpmApplication> g_fpmApplications;
HANDLE g_fpmJob = nullptr;
volatile LONG g_fpmStopping = 0;
volatile LONG g_fpmRunningSlots = 0;

namespace {

// Heap copy of the job's limits, kept until FreeProcessManager frees it.
JOBOBJECT_EXTENDED_LIMIT_INFORMATION* g_jobLimits = nullptr;
// Lets FreeProcessManager call WSACleanup only after a successful WSAStartup.
bool g_socketsStarted = false;

constexpr int32_t kLowestInterfaceVersion = 3;
constexpr DWORD kStopWaitMs = 5000;

// Creates the job whose closing ends every process in it.
bool CreateKillOnCloseJob() {
    g_fpmJob = CreateJobObjectA(nullptr, nullptr);
    if (g_fpmJob == nullptr) {
        PrintFpmError("An Error occurred at CreateJobObject().");
        return false;
    }
    g_jobLimits = static_cast<JOBOBJECT_EXTENDED_LIMIT_INFORMATION*>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(JOBOBJECT_EXTENDED_LIMIT_INFORMATION)));
    if (g_jobLimits == nullptr) {
        PrintFpmError("An Error occurred at mAlloc().");
        return false;
    }
    if (!QueryInformationJobObject(g_fpmJob, JobObjectExtendedLimitInformation, g_jobLimits, sizeof *g_jobLimits,
                                   nullptr)) {
        PrintFpmError("An Error occurred at QueryInformationJobObject().");
        return false;
    }
    // All limit flags are replaced by kill-on-close, so closing the job's last handle ends every
    // process still in it.
    g_jobLimits->BasicLimitInformation.LimitFlags = JOB_OBJECT_LIMIT_KILL_ON_JOB_CLOSE;
    if (!SetInformationJobObject(g_fpmJob, JobObjectExtendedLimitInformation, g_jobLimits, sizeof *g_jobLimits)) {
        PrintFpmError("An Error occurred at SetInformationJobObject().");
        return false;
    }
    return true;
}

// Binds and listens with the system's largest backlog, so that connections
// wait while every process is busy. An address that inet_addr cannot read
// (all ones) is refused like a failed bind.
bool OpenListeningSocket(FpmApplication* application) {
    application->socket = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    // The port was read as int32_t; it is cut to 16 bits and put into network byte order.
    address.sin_port = htons(static_cast<u_short>(application->port));
    address.sin_addr.s_addr = inet_addr(application->ip.c_str());
    if (address.sin_addr.s_addr == INADDR_NONE ||
        bind(application->socket, reinterpret_cast<sockaddr*>(&address), sizeof address) == SOCKET_ERROR) {
        PrintFpmError("An Error occurred at bind().");
        closesocket(application->socket);
        return false;
    }
    listen(application->socket, SOMAXCONN);
    return true;
}

bool OpenApplications(const Text& configPath, const std::vector<Text>& names) {
    for (const Text& name : names) {
        FpmApplication application = ReadFpmApplication(configPath, name);
        if (application.process.empty()) {
            PrintFpmError("An Error occurred at ReadConfig().");
            return false;
        }
        if (!OpenListeningSocket(&application)) return false;
        // The application is stored only after its socket is open; a failure returns at once, so
        // later names are not read.
        g_fpmApplications.push_back(application);
    }
    return true;
}

void StartPoolThreads() {
    for (const FpmApplication& application : g_fpmApplications) {
        for (int32_t slot = 0; slot < application.numberofprocess; ++slot) {
            // The counter rises before the thread exists, so a starting thread is already counted
            // when StopPoolThreads looks; it is undone when CreateThread fails.
            InterlockedIncrement(&g_fpmRunningSlots);
            HANDLE thread = CreateThread(nullptr, 0, SpawnChildThreadProc,
                                         reinterpret_cast<LPVOID>(application.socket), 0, nullptr);
            if (thread == nullptr) {
                InterlockedDecrement(&g_fpmRunningSlots);
                continue;
            }
            // The thread is not joined; only its handle is closed, and g_fpmRunningSlots tells
            // when it has ended.
            CloseHandle(thread);
        }
    }
}

// Ends the job's processes until every pool thread has seen the stop flag.
void StopPoolThreads() {
    InterlockedExchange(&g_fpmStopping, 1);
    // The wait is bounded by kStopWaitMs, 5 seconds.
    ULONGLONG deadline = GetTickCount64() + kStopWaitMs;
    while (InterlockedCompareExchange(&g_fpmRunningSlots, 0, 0) > 0 && GetTickCount64() < deadline) {
        // Killing the job's processes wakes pool threads waiting on their child. The kill is
        // repeated every 20 ms because a thread may start another process between its flag check
        // and a kill.
        TerminateJobObject(g_fpmJob, 1);
        Sleep(20);
    }
}

}  // namespace

void PrintFpmError(const char* message) { WriteConsoleText(Text("\t\t") + message + "\r\n"); }

int32_t InitProcessManager(int32_t interfaceVersion) {
    WriteConsoleText("\tVarne FastCGI Process Manager Plugin v1.0\r\n");
    if (interfaceVersion < kLowestInterfaceVersion) {
        PrintFpmError("Not supported version.");
        return 0;
    }
    // Application processes inherit this folder.
    SetCurrentDirectoryW(ToWide(ProgramDirectory()).c_str());
    Text configPath = FpmConfigPath();
    Text applications = ReadFpmValue(configPath, "Varne-FPM", "applications", "");
    if (applications.empty()) {
        PrintFpmError("An Error occurred at ReadConfig().");
        return 0;
    }
    std::vector<Text> names = SplitApplicationNames(applications);
    WSADATA data;
    // Asks for Winsock version 2.0.
    if (WSAStartup(0x0002, &data) != 0) {
        PrintFpmError("An Error occurred at WSAStartup().");
        return 0;
    }
    g_socketsStarted = true;
    // On failure here or later, FreeProcessManager still releases what was already made.
    if (!CreateKillOnCloseJob()) return 0;
    if (!OpenApplications(configPath, names)) return 0;
    StartPoolThreads();
    return 1;
}

int32_t FreeProcessManager() {
    if (g_fpmJob != nullptr) {
        // StopPoolThreads uses the job handle to kill processes, so it must run before the handle
        // is closed.
        StopPoolThreads();
        CloseHandle(g_fpmJob);
        g_fpmJob = nullptr;
    }
    if (g_jobLimits != nullptr) {
        HeapFree(GetProcessHeap(), 0, g_jobLimits);
        g_jobLimits = nullptr;
    }
    if (g_socketsStarted) {
        WSACleanup();
        g_socketsStarted = false;
    }
    return 1;
}
