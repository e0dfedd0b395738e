// VarneGUI: the management program of one Varne installation.
#include "gui_globals.h"
#include "main_window.h"
#include "transparent_controls.h"

#include <cstdlib>

namespace {

void FreeAtExit() {
    FreeGuiGlobals();
}

// Runs the message loop until the main window is gone.
int RunMessageLoop() {
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        HWND dialog = GetAncestor(message.hwnd, GA_ROOT);
        if (dialog != nullptr && IsDialogMessageA(dialog, &message)) continue;
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return 0;
}

int ProgramEntry() {
    InitGuiGlobals();
    atexit(FreeAtExit);
    InitTransparentControls();
    if (!CreateMainWindow()) return 1;
    return RunMessageLoop();
}

}  // namespace

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int) {
    return ProgramEntry();
}
