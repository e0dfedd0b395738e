/*
 * Wraps the service control manager calls for the server's service and the launching of helper
 * processes. Each query or start opens fresh handles through ServiceHandles, whose destructor
 * closes them, so no handle outlives a single call. Programs are started through ShellExecuteEx,
 * and waits keep the window's messages flowing with MsgWaitForMultipleObjects and
 * ProcessPendingMessages. Elevation is read from the process token and requested by launching the
 * program again with the runas verb.
 */
#include "service_control.h"

#include "gui_globals.h"
#include "gui_shared.h"
#include "gui_text.h"

#include <shellapi.h>

#include <cstdlib>

const char kServiceName[] = "Varne";

namespace {

// Test switch: the process behaves as one without an elevated token whose
// request for elevation the user refuses (Wine reports every process as elevated).
bool ElevationRefusedForTest() {
    const char* value = getenv("VARNE_GUI_TEST_NOT_ELEVATED");
    return value != nullptr && value[0] == '1';
}

struct ServiceHandles {
    SC_HANDLE manager = nullptr;
    SC_HANDLE service = nullptr;

    ServiceHandles() {
        manager = OpenSCManagerA("", "ServicesActive", SC_MANAGER_CREATE_SERVICE);
        // When either open fails, service stays null, which callers treat as no service.
        if (manager != nullptr) service = OpenServiceA(manager, kServiceName, SERVICE_ALL_ACCESS);
    }
    ~ServiceHandles() {
        if (service != nullptr) CloseServiceHandle(service);
        if (manager != nullptr) CloseServiceHandle(manager);
    }
    ServiceHandles(const ServiceHandles&) = delete;
    ServiceHandles& operator=(const ServiceHandles&) = delete;
};

std::string OwnProgramPath() {
    char path[MAX_PATH * 2] = {};
    GetModuleFileNameA(nullptr, path, sizeof path);
    std::string text = path;
    size_t slash = LastBackslash(text);
    std::string directory = ProgramDirectory();
    // ProgramDirectory gets a trailing backslash only when it lacks one.
    if (directory.empty() || directory.back() != '\\') directory += '\\';
    return directory + (slash == std::string::npos ? text : text.substr(slash + 1));
}

}  // namespace

int QueryServiceState() {
    ServiceHandles handles;
    // 0 is not a SERVICE_ state value, since those start at 1, so 0 means the state is unknown.
    if (handles.service == nullptr) return 0;
    SERVICE_STATUS status = {};
    if (!QueryServiceStatus(handles.service, &status)) return 0;
    return static_cast<int>(status.dwCurrentState);
}

int ScmStartService() {
    // Starts only from stopped; the inner block closes its handles before the second query opens
    // its own.
    if (QueryServiceState() != SERVICE_STOPPED) return 0;
    {
        ServiceHandles handles;
        if (handles.service == nullptr) return 0;
        StartServiceA(handles.service, 0, nullptr);
    }
    // 1 only when the service already reports running right after StartServiceA returns; a start
    // still pending gives 0.
    return QueryServiceState() == SERVICE_RUNNING ? 1 : 0;
}

bool RunProgram(const std::string& file, const std::string& parameters, HANDLE* process) {
    std::string target = file.empty() ? OwnProgramPath() : file;
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    // The caller reports a failure itself (SEE_MASK_FLAG_NO_UI).
    info.fMask = SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI | (process != nullptr ? SEE_MASK_NOCLOSEPROCESS : 0);
    info.hwnd = MainWindow;
    info.lpFile = target.c_str();
    info.lpParameters = parameters.c_str();
    info.nShow = SW_HIDE;
    bool started = ShellExecuteExA(&info) != FALSE;
    // Null on failure, so WaitForProcessPumping returns at once.
    if (process != nullptr) *process = started ? info.hProcess : nullptr;
    return started;
}

void WaitForProcessPumping(HANDLE process, DWORD milliseconds) {
    if (process == nullptr) return;
    DWORD start = GetTickCount();
    for (;;) {
        // Unsigned subtraction of tick counts stays correct even when the counter wraps around.
        DWORD elapsed = GetTickCount() - start;
        if (elapsed >= milliseconds) break;
        DWORD woken = MsgWaitForMultipleObjects(1, &process, FALSE, milliseconds - elapsed, QS_ALLINPUT);
        // Only waking for input (WAIT_OBJECT_0 + 1) keeps the loop going; the process ending, a
        // timeout or an error each stop it.
        if (woken != WAIT_OBJECT_0 + 1) break;
        ProcessPendingMessages();
    }
    // The handle is closed on every path that gets past the null check.
    CloseHandle(process);
}

void RunSystemTool(const char* tool, const char* parameters, DWORD waitMilliseconds) {
    char folder[MAX_PATH] = {};
    UINT length = GetSystemDirectoryA(folder, sizeof folder);
    // The returned length is used, so the string holds exactly the folder's characters.
    std::string path = std::string(folder, length) + "\\" + tool;
    HANDLE process = nullptr;
    // A wait of 0 asks for no handle, and the program just runs on its own.
    if (RunProgram(path, parameters, waitMilliseconds > 0 ? &process : nullptr)) {
        WaitForProcessPumping(process, waitMilliseconds);
    }
}

void WaitForServiceToSettle(DWORD milliseconds) {
    DWORD start = GetTickCount();
    for (;;) {
        int state = QueryServiceState();
        // Stopped or unknown (0) ends the wait; running and both pending states keep polling every
        // 100 ms while messages are pumped.
        if (state != SERVICE_RUNNING && state != SERVICE_START_PENDING && state != SERVICE_STOP_PENDING) return;
        if (GetTickCount() - start >= milliseconds) return;
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 100, QS_ALLINPUT);
        ProcessPendingMessages();
    }
}

std::string ReadServiceDescription() {
    return ReadMachineRegistryText("SYSTEM\\CurrentControlSet\\Services\\Varne", "Description");
}

bool IsProcessElevated(bool& olderSystem) {
    olderSystem = false;
    // The low byte of GetVersion is the major version; systems below 6 have no token elevation at
    // all.
    if (LOBYTE(LOWORD(GetVersion())) < 6) {
        olderSystem = true;
        return false;
    }
    if (ElevationRefusedForTest()) return false;
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return false;
    TOKEN_ELEVATION elevation = {};
    DWORD size = 0;
    // The size is checked too, so a partial answer counts as not elevated.
    bool elevated = GetTokenInformation(token, TokenElevation, &elevation, sizeof elevation, &size) &&
                    size == sizeof elevation && elevation.TokenIsElevated != 0;
    CloseHandle(token);
    return elevated;
}

bool RelaunchElevated() {
    if (ElevationRefusedForTest()) {
        // ERROR_CANCELLED is the error the shell reports when the user refuses elevation.
        SetLastError(ERROR_CANCELLED);
        return false;
    }
    std::string self = OwnProgramPath();
    SHELLEXECUTEINFOA info = {};
    info.cbSize = sizeof info;
    info.fMask = SEE_MASK_NOASYNC;
    info.hwnd = MainWindow;
    info.lpVerb = "runas";
    info.lpFile = self.c_str();
    info.lpParameters = "";
    info.nShow = SW_SHOWDEFAULT;
    // True only means the elevated launch started; this process goes on running.
    return ShellExecuteExA(&info) != FALSE;
}
