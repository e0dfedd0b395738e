/*
 * Derives the program's folder and file name from the module path by splitting at the last
 * backslash, and builds from them the quoted command line that starts the program again; the rest
 * reads process facts or writes to standard output.
 */
#include "common/program.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "common/code_page.h"

namespace {

Text ModulePath() {
    wchar_t path[MAX_PATH * 4];
    // n is the number of characters copied, without the NUL.
    DWORD n = GetModuleFileNameW(nullptr, path, sizeof path / sizeof path[0]);
    return FromWide(path, n);
}

}  // namespace

Text ProgramDirectory() {
    Text path = ModulePath();
    // Both splits use the 1-based position of the last backslash: for C:\app\run.exe it is 7, so
    // the folder is the first 6 bytes, C:\app, and the file name starts at byte index 7, run.exe.
    int slash = FindTextReverse(path, "\\", 0, false, false);
    return slash < 0 ? Text() : path.substr(0, slash - 1);
}

Text ProgramFileName() {
    Text path = ModulePath();
    int slash = FindTextReverse(path, "\\", 0, false, false);
    // A path without a backslash is taken whole as the file name.
    return slash < 0 ? path : path.substr(slash);
}

Text GetCommandLineText() {
    std::wstring line = GetCommandLineW();
    return FromWide(line.substr(0, 256));
}

Text GetComputerNameText() {
    wchar_t name[MAX_COMPUTERNAME_LENGTH + 1] = {};
    DWORD n = MAX_COMPUTERNAME_LENGTH + 1;
    if (!GetComputerNameW(name, &n)) return Text();
    return FromWide(name, n);
}

Text LogDateStamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    return std::to_string(t.wYear) + std::to_string(t.wMonth) + std::to_string(t.wDay);
}

void WriteConsoleText(const Text& text) {
    HANDLE out = GetStdHandle(STD_OUTPUT_HANDLE);
    for (size_t done = 0; done < text.size();) {
        DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1024));
        DWORD written = 0;
        if (!WriteFile(out, text.data() + done, piece, &written, nullptr) || written == 0) return;
        done += written;
    }
}

Text CommandLineFor(const Text& programPath, const Text& switchText) {
    return "\"" + programPath + "\" " + switchText;
}

Text SelfCommandLine(const Text& switchText) {
    return CommandLineFor(ProgramDirectory() + "\\" + ProgramFileName(), switchText);
}
