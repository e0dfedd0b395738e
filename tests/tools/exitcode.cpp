// exitcode CODEFILE COMMAND...: runs COMMAND with this program's standard
// handles, waits for it and writes its full exit code, in decimal, to CODEFILE.
// Its own exit code is 0 when the command could be run, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <string>

namespace {

// Skips one command-line argument, quoted or not, and the blanks after it.
const wchar_t* SkipArgument(const wchar_t* p) {
    bool quoted = false;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p)
        if (*p == L'"') quoted = !quoted;
    while (*p == L' ' || *p == L'\t') ++p;
    return p;
}

std::wstring ArgumentAt(const wchar_t* p) {
    std::wstring arg;
    bool quoted = false;
    for (; *p && (quoted || (*p != L' ' && *p != L'\t')); ++p) {
        if (*p == L'"') quoted = !quoted;
        else arg += *p;
    }
    return arg;
}

}  // namespace

int main() {
    const wchar_t* codeFileArg = SkipArgument(GetCommandLineW());
    std::wstring codeFile = ArgumentAt(codeFileArg);
    std::wstring command = SkipArgument(codeFileArg);
    STARTUPINFOW si = {};
    si.cb = sizeof si;
    PROCESS_INFORMATION pi = {};
    if (codeFile.empty() || command.empty() ||
        !CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
        fprintf(stderr, "exitcode: cannot run the command (%lu)\n", GetLastError());
        return 1;
    }
    WaitForSingleObject(pi.hProcess, INFINITE);
    DWORD code = 0;
    GetExitCodeProcess(pi.hProcess, &code);
    FILE* out = _wfopen(codeFile.c_str(), L"w");
    if (!out) return 1;
    fprintf(out, "%lu\n", code);
    fclose(out);
    return 0;
}
