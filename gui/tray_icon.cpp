/*
 * Shows, changes or removes the main window's notification-area icon, keeping the one icon handle
 * it last showed in shownIcon. Also maps the tray's callback mouse messages to TrayEvent values.
 */
#include "tray_icon.h"

#include "common/text.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"

#include <shellapi.h>

#include <cstring>

namespace {

const char kTrayTip[] = "Varne个人网站服务器\r\n服务名称：Varne个人网站服务器";
const size_t kTipBytes = 62;

HICON shownIcon = nullptr;

// Every call identifies the icon by the main window and TRAY_ICON_ID.
NOTIFYICONDATAA TrayRecord() {
    NOTIFYICONDATAA record = {};
    record.cbSize = sizeof record;
    record.hWnd = MainWindow;
    record.uID = TRAY_ICON_ID;
    return record;
}

// Copies at most kTipBytes of the tip, never half of a double-byte character.
void CopyTip(char* target) {
    size_t length = 0;
    for (size_t i = 0; kTrayTip[i] != '\0';) {
        // A lead byte followed by the terminator counts as one byte. For example, with 61 bytes
        // taken and a double-byte character next, 61 + 2 > 62 stops the copy at 61.
        size_t width = IsGbkLeadByte(static_cast<unsigned char>(kTrayTip[i])) && kTrayTip[i + 1] != '\0' ? 2 : 1;
        if (i + width > kTipBytes) break;
        i += width;
        length = i;
    }
    memcpy(target, kTrayTip, length);
    target[length] = '\0';
}

}  // namespace

void SetTrayIcon(TrayImage image) {
    NOTIFYICONDATAA record = TrayRecord();
    // A delete is sent only when an icon is known to be shown.
    if (image == kTrayNone) {
        if (shownIcon != nullptr) Shell_NotifyIconA(NIM_DELETE, &record);
        if (shownIcon != nullptr) DestroyIcon(shownIcon);
        shownIcon = nullptr;
        return;
    }
    record.uFlags = NIF_MESSAGE | NIF_ICON | NIF_TIP;
    record.uCallbackMessage = WM_TRAY_CALLBACK;
    record.hIcon = LoadIconImage(image == kTrayRunning ? IDI_TRAY_RUNNING : IDI_TRAY_STOPPED, 16);
    CopyTip(record.szTip);
    bool added = Shell_NotifyIconA(shownIcon == nullptr ? NIM_ADD : NIM_MODIFY, &record) != FALSE;
    // When changing the existing icon fails, it falls back to adding it again.
    if (!added && shownIcon != nullptr) added = Shell_NotifyIconA(NIM_ADD, &record) != FALSE;
    // The old handle is destroyed only after the new one was handed to the shell.
    if (shownIcon != nullptr) DestroyIcon(shownIcon);
    shownIcon = record.hIcon;
}

TrayEvent TrayEventOf(LPARAM mouseMessage) {
    switch (static_cast<UINT>(mouseMessage)) {
    case WM_LBUTTONUP:
        return kTrayClick;
    case WM_LBUTTONDBLCLK:
        return kTrayDoubleClick;
    case WM_RBUTTONUP:
    case WM_CONTEXTMENU:
        return kTrayMenu;
    default:
        return kTrayNoEvent;
    }
}
