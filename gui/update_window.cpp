// VARNE_GUI_UPDATE: the news page of the update server in the system's web
// browser control, with 更新 (runs the updater) and 关闭. It opens
// non-modal, owned by the main window; one at a time.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "pages.h"

#include <ole2.h>
#include <shellapi.h>

namespace {

const int kOuterWidth = 462;
const int kOuterHeight = 339;
const int kBrowserWidth = 456;
const int kBrowserHeight = 264;

HWND updateWindow = nullptr;

// The browser control's host window class of the system's ATL library,
// registered on first use. False when the library is missing.
bool InitBrowserHost() {
    static bool ready = [] {
        HMODULE atl = LoadLibraryA("atl.dll");
        FARPROC entry = atl ? GetProcAddress(atl, "AtlAxWinInit") : nullptr;
        auto init = reinterpret_cast<BOOL(WINAPI*)()>(reinterpret_cast<void*>(entry));
        return init != nullptr && SUCCEEDED(OleInitialize(nullptr)) && init();
    }();
    return ready;
}

// The browser fills the window's top and shows the address; without a web
// engine it stays blank.
void CreateBrowser(HWND window, const std::string& url) {
    if (!InitBrowserHost()) return;
    CreateWindowExA(0, "AtlAxWin", url.c_str(), WS_CHILD | WS_VISIBLE, 0, 0, kBrowserWidth, kBrowserHeight, window,
                    reinterpret_cast<HMENU>(static_cast<INT_PTR>(IDC_UPDWIN_BROWSER)), GetModuleHandleA(nullptr),
                    nullptr);
}

INT_PTR OnUpdateWindowCreated(HWND window) {
    updateWindow = window;
    ApplyPixelLayout(window, kOuterWidth, kOuterHeight);
    return TRUE;
}

INT_PTR OnUpdateWindowCommand(HWND window, int id, int code, HWND control) {
    if (code == BN_SETFOCUS) {
        TakeDefaultButtonRole(control);
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_UPDWIN_UPDATE:
        RunUpdater();
        DestroyWindow(window);
        return TRUE;
    case IDC_UPDWIN_CLOSE:
    case IDCANCEL:
        DestroyWindow(window);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnUpdateWindowDestroyed() {
    updateWindow = nullptr;
    DeleteBrowserEmulation();
}

INT_PTR CALLBACK UpdateWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnUpdateWindowCreated(window);
    case WM_COMMAND:
        return OnUpdateWindowCommand(window, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
        DestroyWindow(window);
        return TRUE;
    case WM_DESTROY:
        OnUpdateWindowDestroyed();
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

void OpenUpdateWindow(const std::string& version) {
    static bool registered = RegisterDialogClass("VARNE_GUI_UPDATE");
    if (!registered) return;
    // A window that is open already makes room for the new one.
    if (updateWindow != nullptr) DestroyWindow(updateWindow);
    HWND window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDD_UPDATE_WINDOW), MainWindow,
                                     UpdateWindowProc, 0);
    if (window == nullptr) return;
    SetWindowTextA(window, ReplaceHash(WindowText(window), version).c_str());
    CreateBrowser(window, NewsPageUrl());
    ShowWindow(window, SW_SHOW);
}

void RunUpdater() {
    std::string updater = ProgramDirectory() + "\\VarneUpdater.exe";
    ShellExecuteA(MainWindow, "open", updater.c_str(), "", "", SW_HIDE);
}
