// scriptedvarne: varne with a scripted worker. Every role is varne's own
// except "/worker", which ends at once with the exit code written in
// "WorkerExit.txt" in the program directory (decimal or 0x-prefixed
// hexadecimal), so that tests can drive the service's supervision through
// the ways a worker can end.
#include <windows.h>

#include <cstdlib>

#include "common/program.h"
#include "process/globals.h"
#include "process/pid_file.h"
#include "process/startup.h"

namespace {

unsigned ScriptedExitCode() {
    HANDLE file = CreateFileA((ProgramDirectory() + "\\WorkerExit.txt").c_str(), GENERIC_READ,
                              FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
    char text[32] = {};
    DWORD read = 0;
    if (file != INVALID_HANDLE_VALUE) {
        ReadFile(file, text, sizeof text - 1, &read, nullptr);
        CloseHandle(file);
    }
    return static_cast<unsigned>(strtoul(text, nullptr, 0));
}

}  // namespace

int main() {
    InitGlobals();
    if (FindSwitch(GetCommandLineText()) == "/worker") {
        WritePidFile(PidFilePath());
        ExitProcess(ScriptedExitCode());
    }
    StartupMain();
}
