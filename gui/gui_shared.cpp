/*
 * Shared helpers for the management windows: message boxes owned by the main window, system error
 * text, INI and whole-file reading and writing, control text with placeholder filling, registry
 * and icon loading, dialog class registration and default-button handling. Several helpers rely on
 * the last-error value: LastErrorText reads it, ShowOsError shows it, and WriteFileBytes keeps it
 * intact for them.
 */
#include "gui_shared.h"

#include <shellapi.h>

#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_text.h"

int ShowMessage(const std::string& text, UINT flags, const std::string& title, HWND owner) {
    // A box with no owner is given the main window, if it still exists, so that it stays in front
    // of it.
    if (owner == nullptr && MainWindow != nullptr && IsWindow(MainWindow)) owner = MainWindow;
    return MessageBoxA(owner, text.c_str(), title.c_str(), flags);
}

std::string LastErrorText() {
    DWORD error = GetLastError();
    char buffer[260] = {};
    // Length is zero when no text exists for the code, leaving an empty string.
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                  buffer, sizeof buffer, nullptr);
    return TrimSpaces(std::string(buffer, length));
}

void ShowOsError(const std::string& subject) {
    std::string text = LastErrorText();
    // The subject goes on its own line unless the text is empty or already ends in a newline.
    if (!subject.empty()) text += (text.empty() || text.back() == '\n' ? "" : "\r\n") + subject;
    ShowMessage(text, kErrorBox, std::string(kProductTitle) + " - OS Error : ");
}

bool DeleteIniKey(const std::string& section, const std::string& key, const std::string& file) {
    return WritePrivateProfileStringA(section.c_str(), key.c_str(), nullptr, file.c_str()) != FALSE;
}

std::string ReadIniText(const std::string& section, const std::string& key, const std::string& fallback,
                        const std::string& file) {
    // Values longer than the 10240-byte buffer come back cut short.
    std::string buffer(10240, '\0');
    DWORD length = GetPrivateProfileStringA(section.c_str(), key.c_str(), fallback.c_str(), &buffer[0],
                                            static_cast<DWORD>(buffer.size()), file.c_str());
    buffer.resize(length);
    return buffer;
}

bool WriteIniText(const std::string& section, const std::string& key, const std::string& value,
                  const std::string& file) {
    if (WritePrivateProfileStringA(section.c_str(), key.c_str(), value.c_str(), file.c_str())) return true;
    // Reports the failure with the INI file's path before returning false.
    ShowOsError(file);
    return false;
}

std::string ReadFileBytes(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "";
    std::string bytes;
    char chunk[65536];
    DWORD read = 0;
    while (ReadFile(file, chunk, sizeof chunk, &read, nullptr) && read > 0) bytes.append(chunk, read);
    CloseHandle(file);
    return bytes;
}

bool WriteFileBytes(const std::string& path, const std::string& bytes) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    bool whole = WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                 written == bytes.size();
    // CloseHandle may overwrite the last error, so the write's error is restored for callers using
    // LastErrorText or ShowOsError.
    DWORD error = GetLastError();
    CloseHandle(file);
    SetLastError(error);
    return whole;
}

std::string FormatMemoryUsage() {
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof status;
    if (!GlobalMemoryStatusEx(&status)) return MemoryUsageText(0, 0, 0);
    return MemoryUsageText(status.ullTotalPhys, status.ullAvailPhys, status.dwMemoryLoad);
}

void ProcessPendingMessages() {
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) {
        // The quit message is posted again so the outer message loop still sees it and ends.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

std::string WindowText(HWND window) {
    int length = GetWindowTextLengthA(window);
    std::string text(static_cast<size_t>(length) + 1, '\0');
    // The text may have changed length since it was measured, so the string is trimmed to what was
    // really copied.
    length = GetWindowTextA(window, &text[0], length + 1);
    text.resize(static_cast<size_t>(length));
    return text;
}

std::string ControlText(HWND dialog, int id) {
    return WindowText(GetDlgItem(dialog, id));
}

void SetControlText(HWND dialog, int id, const std::string& text) {
    SetDlgItemTextA(dialog, id, text.c_str());
}

void FillHashInControl(HWND dialog, int id, const std::string& value) {
    SetControlText(dialog, id, ReplaceHash(ControlText(dialog, id), value));
}

void EnableControl(HWND dialog, int id, bool enable) {
    EnableWindow(GetDlgItem(dialog, id), enable ? TRUE : FALSE);
}

std::string ReadMachineRegistryText(const char* subKey, const char* name) {
    char value[4096] = {};
    // Leaves a byte spare so the copied string always ends in a terminator; RRF_NOEXPAND returns
    // expandable strings unexpanded.
    DWORD size = sizeof value - 1;
    if (RegGetValueA(HKEY_LOCAL_MACHINE, subKey, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr,
                     value, &size) != ERROR_SUCCESS) {
        return "";
    }
    return value;
}

void OpenWebAddress(const std::string& url) {
    ShellExecuteA(MainWindow, "open", url.c_str(), "", "", SW_HIDE);
}

HICON LoadIconImage(int id, int size) {
    return static_cast<HICON>(LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(id), IMAGE_ICON, size, size, 0));
}

bool RegisterDialogClass(const char* name) {
    WNDCLASSEXA windowClass = {};
    windowClass.cbSize = sizeof windowClass;
    // DefDlgProcA and DLGWINDOWEXTRA let dialog templates use this class as their window class.
    windowClass.lpfnWndProc = DefDlgProcA;
    windowClass.cbWndExtra = DLGWINDOWEXTRA;
    windowClass.hInstance = GetModuleHandleA(nullptr);
    windowClass.hIcon = LoadIconImage(IDI_WINDOW, 32);
    windowClass.hIconSm = LoadIconImage(IDI_WINDOW, 16);
    windowClass.hCursor = LoadCursorA(nullptr, MAKEINTRESOURCEA(32512));
    windowClass.lpszClassName = name;
    return RegisterClassExA(&windowClass) != 0;
}

namespace {

BOOL CALLBACK DropDefaultRole(HWND window, LPARAM keep) {
    char kind[16] = {};
    GetClassNameA(window, kind, sizeof kind);
    if (window != reinterpret_cast<HWND>(keep) && lstrcmpiA(kind, "Button") == 0 &&
        (GetWindowLongA(window, GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
        SendMessageA(window, BM_SETSTYLE, BS_PUSHBUTTON, TRUE);
    }
    return TRUE;
}

}  // namespace

void TakeDefaultButtonRole(HWND button) {
    // Searches from the root window so buttons on nested pages lose the default style too.
    HWND window = GetAncestor(button, GA_ROOT);
    EnumChildWindows(window, DropDefaultRole, reinterpret_cast<LPARAM>(button));
    SendMessageA(button, BM_SETSTYLE, BS_DEFPUSHBUTTON, TRUE);
    // Also tells the dialog which control the Enter key should press.
    SendMessageA(GetParent(button), DM_SETDEFID, GetDlgCtrlID(button), 0);
}
