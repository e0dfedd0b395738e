// servicectl query|start|stop|interrogate|delete NAME: drives one service
// through the service control manager. "query" prints the service's configuration and
// status as key=value lines in UTF-8. The exit code is 0 on success and the
// system's error code otherwise.
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// Converts to UTF-8 in two calls. The first call's count includes the terminating null, so the
// string is sized n-1 and the second call's null falls on the string's own terminator; for
// example, L"ab" gives n=3 and a 2-byte result. Null input or a failed size call gives an empty
// string.
std::string Utf8(const wchar_t* text) {
    if (text == nullptr) return std::string();
    int n = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    std::string out(n > 0 ? n - 1 : 0, '\0');
    if (n > 1) WideCharToMultiByte(CP_UTF8, 0, text, -1, out.data(), n, nullptr, nullptr);
    return out;
}

void Print(const char* key, const std::string& value) { printf("%s=%s\n", key, value.c_str()); }
void Print(const char* key, unsigned long value) { printf("%s=%lu\n", key, value); }

// Fills the buffer by the two-call pattern of the query functions.
template <typename Query>
std::vector<BYTE> QueryBytes(Query query) {
    // The sizing call's own failure is ignored; only the needed byte count it reports is used.
    DWORD needed = 0;
    query(nullptr, 0, &needed);
    // Adds 16 bytes of slack beyond the reported size.
    std::vector<BYTE> bytes(needed + 16);
    // An empty vector is how callers tell that the query failed.
    if (!query(bytes.data(), static_cast<DWORD>(bytes.size()), &needed)) bytes.clear();
    return bytes;
}

// Prints the configuration, then the status, as key=value lines. It returns 0 on success, or the
// last error if the configuration or status query fails.
DWORD Query(SC_HANDLE service) {
    auto config = QueryBytes([&](BYTE* b, DWORD n, DWORD* needed) {
        return QueryServiceConfigW(service, reinterpret_cast<QUERY_SERVICE_CONFIGW*>(b), n, needed);
    });
    // A failed description query is not fatal; the description is then printed as an empty value.
    auto description = QueryBytes([&](BYTE* b, DWORD n, DWORD* needed) {
        return QueryServiceConfig2W(service, SERVICE_CONFIG_DESCRIPTION, b, n, needed);
    });
    SERVICE_STATUS_PROCESS status = {};
    DWORD needed = 0;
    if (config.empty() || !QueryServiceStatusEx(service, SC_STATUS_PROCESS_INFO, reinterpret_cast<BYTE*>(&status),
                                                sizeof status, &needed))
        return GetLastError();
    auto* c = reinterpret_cast<QUERY_SERVICE_CONFIGW*>(config.data());
    Print("display", Utf8(c->lpDisplayName));
    Print("binary", Utf8(c->lpBinaryPathName));
    Print("type", c->dwServiceType);
    Print("start", c->dwStartType);
    Print("error", c->dwErrorControl);
    Print("account", Utf8(c->lpServiceStartName));
    Print("description",
          description.empty() ? "" : Utf8(reinterpret_cast<SERVICE_DESCRIPTIONW*>(description.data())->lpDescription));
    Print("state", status.dwCurrentState);
    Print("accepted", status.dwControlsAccepted);
    Print("win32exit", status.dwWin32ExitCode);
    Print("specificexit", status.dwServiceSpecificExitCode);
    Print("pid", status.dwProcessId);
    return 0;
}

// Maps the action word to one SCM call. An unknown word sets ERROR_INVALID_PARAMETER, so every
// failure is reported through the same GetLastError path.
DWORD Act(const std::wstring& action, SC_HANDLE service) {
    SERVICE_STATUS status;
    bool done = action == L"query"    ? Query(service) == 0
                : action == L"start"  ? StartServiceW(service, 0, nullptr) != 0
                : action == L"stop"   ? ControlService(service, SERVICE_CONTROL_STOP, &status) != 0
                : action == L"interrogate" ? ControlService(service, SERVICE_CONTROL_INTERROGATE, &status) != 0
                : action == L"delete" ? DeleteService(service) != 0
                                      : (SetLastError(ERROR_INVALID_PARAMETER), false);
    return done ? 0 : GetLastError();
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc != 3) {
        fprintf(stderr, "usage: servicectl query|start|stop|interrogate|delete NAME\n");
        return ERROR_INVALID_PARAMETER;
    }
    SC_HANDLE manager = OpenSCManagerW(nullptr, nullptr, SC_MANAGER_ALL_ACCESS);
    // If the manager cannot be opened, the service open is skipped, and the next line picks up the
    // manager's error code.
    SC_HANDLE service = manager ? OpenServiceW(manager, argv[2], SERVICE_ALL_ACCESS) : nullptr;
    DWORD result = service ? Act(argv[1], service) : GetLastError();
    // Printed on stdout, next to any query lines.
    if (result != 0) Print("failed", result);
    if (service) CloseServiceHandle(service);
    if (manager) CloseServiceHandle(manager);
    return static_cast<int>(result);
}
