// VARNE_GUI_ABOUT: the product, its maker, its rights notice, and a tune
// that the picture button starts and stops.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "main_window.h"

#include <mmsystem.h>

namespace {

const char kNotice[] =
    "Varne个人网站服务器是一个小巧、快速的 HTTP/1.1 网站服务器，以 Windows 服务“Varne”运行。\r\n\r\n"
    "本管理器用来安装、启动、停止和卸载服务，编辑服务器设置、虚拟主机、处理映射、MIME 类型和插件。"
    "所有设置都保存在程序目录下的 INI 文件中；修改后重新启动服务即可生效。\r\n\r\n"
    "使用须知：本软件按“现状”提供，不附带任何明示或暗示的担保。因使用本软件而产生的任何损失，"
    "作者不承担责任。您可以在个人和商业环境中免费使用本软件，但不得去除本说明和版权信息。\r\n\r\n"
    "版权所有 (C) 2026 Dunmere。";
// MCI commands address the opened sequencer by this alias, so open, play and close must all use
// the same text.
const char kTuneAlias[] = "VarneAboutTune";

// Set when the dialog is created and cleared when it is destroyed; CloseAboutWindow uses it to end
// the dialog from outside.
HWND aboutWindow = nullptr;
// True only after the tune has been opened and played, until it is closed; it decides which way
// ToggleTune goes and whether a play-end notice restarts playback.
bool tunePlaying = false;

// The embedded tune written to a file that the MIDI sequencer can open.
std::string TuneFile() {
    // Copies the RCDATA tune into a file in the temporary folder, replacing any earlier copy.
    // Returns the empty text when the resource is missing, the file cannot be created or the write
    // is short.
    HMODULE module = GetModuleHandleA(nullptr);
    HRSRC found = FindResourceA(module, MAKEINTRESOURCEA(IDR_ABOUT_TUNE), MAKEINTRESOURCEA(10));
    if (found == nullptr) return "";
    const void* bytes = LockResource(LoadResource(module, found));
    DWORD size = SizeofResource(module, found);
    char folder[MAX_PATH] = {};
    GetTempPathA(sizeof folder, folder);
    std::string path = std::string(folder) + "VarneAboutTune.mid";
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_TEMPORARY, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    DWORD written = 0;
    bool whole = WriteFile(file, bytes, size, &written, nullptr) && written == size;
    CloseHandle(file);
    return whole ? path : "";
}

void PlayTuneFromStart(HWND window) {
    // "from 0" rewinds, and "notify" makes MCI post MM_MCINOTIFY to the window when playing ends,
    // which drives the loop.
    std::string command = std::string("play ") + kTuneAlias + " from 0 notify";
    mciSendStringA(command.c_str(), nullptr, 0, window);
}

void StartTune(HWND window) {
    std::string path = TuneFile();
    if (path.empty()) return;
    std::string open = "open \"" + path + "\" type sequencer alias " + kTuneAlias;
    // On failure tunePlaying stays false, so the next click on the picture tries again.
    if (mciSendStringA(open.c_str(), nullptr, 0, nullptr) != 0) return;
    PlayTuneFromStart(window);
    tunePlaying = true;
}

void StopTune() {
    // Lets OnAboutDestroyed call this whether or not the tune was ever started.
    if (!tunePlaying) return;
    std::string close = std::string("close ") + kTuneAlias;
    mciSendStringA(close.c_str(), nullptr, 0, nullptr);
    tunePlaying = false;
}

void ToggleTune(HWND window) {
    if (tunePlaying) {
        StopTune();
    } else {
        StartTune(window);
    }
}

// The tune plays in a loop: at its end it starts again.
void OnTuneNotify(HWND window, WPARAM result) {
    // A notice that arrives after StopTune has cleared the flag, or that reports anything but a
    // normal end, does not restart playback.
    if (tunePlaying && result == MCI_NOTIFY_SUCCESSFUL) PlayTuneFromStart(window);
}

INT_PTR OnAboutCreated(HWND window) {
    aboutWindow = window;
    // Lays out the controls and gives the window an outer size of 404 x 331 pixels.
    ApplyPixelLayout(window, 404, 331);
    SetWindowTextA(window, ReplaceHash(WindowText(window), VersionTag).c_str());
    FillHashInControl(window, IDC_ABOUT_VERSION, VersionTag);
    FillHashInControl(window, IDC_ABOUT_TITLE, kProductTitle);
    SetControlText(window, IDC_ABOUT_NOTICE, kNotice);
    // Puts the 32 x 32 About icon on the picture button.
    SendDlgItemMessageA(window, IDC_ABOUT_PICTURE, BM_SETIMAGE, IMAGE_ICON,
                        reinterpret_cast<LPARAM>(LoadIconImage(IDI_ABOUT, 32)));
    // Returning TRUE lets the system give focus to the first control.
    return TRUE;
}

INT_PTR OnAboutCommand(HWND window, int id, int code) {
    // The focused button becomes the default, so Enter presses whichever button has focus.
    if (code == BN_SETFOCUS) {
        TakeDefaultButtonRole(GetDlgItem(window, id));
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_ABOUT_PICTURE:
        ToggleTune(window);
        return TRUE;
    case IDC_ABOUT_CLOSE:
    // IDCANCEL arrives from Esc or the close box and is handled like the close button.
    case IDCANCEL:
        EndDialog(window, 0);
        return TRUE;
    default:
        return FALSE;
    }
}

void OnAboutDestroyed() {
    // The tune is closed before the window goes, since its notices are sent to this window;
    // clearing the handle keeps CloseAboutWindow from ending a dialog that no longer exists.
    StopTune();
    aboutWindow = nullptr;
}

INT_PTR CALLBACK AboutDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM) {
    switch (message) {
    case WM_INITDIALOG:
        return OnAboutCreated(window);
    case WM_COMMAND:
        return OnAboutCommand(window, LOWORD(wParam), HIWORD(wParam));
    case MM_MCINOTIFY:
        OnTuneNotify(window, wParam);
        return TRUE;
    case WM_DESTROY:
        OnAboutDestroyed();
        // FALSE leaves the rest of the destruction to the default dialog handling.
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

void RegisterAboutWindowClass() {
    // The About template is named by this window class, so registration must come before
    // OpenAboutWindow.
    RegisterDialogClass("VARNE_GUI_ABOUT");
}

void OpenAboutWindow() {
    // Runs modally: the main window is disabled until EndDialog ends the dialog and this call
    // returns.
    DialogBoxParamA(GetModuleHandleA(nullptr), "VARNE_GUI_ABOUT", MainWindow, AboutDialogProc, 0);
}

// The modal loop then destroys the window and gives the main window back its input.
void CloseAboutWindow() {
    // Does nothing when no About window is open.
    if (aboutWindow != nullptr) EndDialog(aboutWindow, 0);
}
