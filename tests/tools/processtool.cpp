// processtool list | kill PID CODE: "list" prints one line per process:
// its id, its parent's id and its file name (UTF-8); "kill" ends a process
// with the exit code given (decimal or 0x-prefixed hexadecimal). The exit
// code is 0 on success and the system's error code otherwise.
#include <windows.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

int ListProcesses() {
    HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return static_cast<int>(GetLastError());
    PROCESSENTRY32W entry = {};
    entry.dwSize = sizeof entry;
    for (BOOL more = Process32FirstW(snapshot, &entry); more; more = Process32NextW(snapshot, &entry)) {
        char name[MAX_PATH * 3] = {};
        WideCharToMultiByte(CP_UTF8, 0, entry.szExeFile, -1, name, sizeof name, nullptr, nullptr);
        printf("%lu %lu %s\n", entry.th32ProcessID, entry.th32ParentProcessID, name);
    }
    CloseHandle(snapshot);
    return 0;
}

int KillProcess(const wchar_t* pid, const wchar_t* code) {
    HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, wcstoul(pid, nullptr, 0));
    bool done = process != nullptr && TerminateProcess(process, wcstoul(code, nullptr, 0));
    int result = done ? 0 : static_cast<int>(GetLastError());
    if (process) CloseHandle(process);
    return result;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    if (argc == 2 && std::wstring(argv[1]) == L"list") return ListProcesses();
    if (argc == 4 && std::wstring(argv[1]) == L"kill") return KillProcess(argv[2], argv[3]);
    fprintf(stderr, "usage: processtool list | kill PID CODE\n");
    return ERROR_INVALID_PARAMETER;
}
