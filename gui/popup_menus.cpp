/*
 * Loads the popup menu resource on first use and keeps it in one handle shared by PopupMenu,
 * PopupMenuAtCursor and EnableMenuCommand, until FreePopupMenus destroys it; a later call simply
 * loads it again.
 */
#include "popup_menus.h"

#include "gui_ids.h"

namespace {

HMENU menus = nullptr;

HMENU Menus() {
    if (menus == nullptr) menus = LoadMenuA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(IDR_POPUP_MENUS));
    return menus;
}

}  // namespace

HMENU PopupMenu(int position) {
    return GetSubMenu(Menus(), position);
}

void PopupMenuAtCursor(int position, HWND owner) {
    POINT cursor;
    GetCursorPos(&cursor);
    // Without TPM_RETURNCMD, the chosen command reaches the owner as WM_COMMAND.
    TrackPopupMenu(PopupMenu(position), TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RIGHTBUTTON, cursor.x + 3, cursor.y + 3, 0,
                   owner, nullptr);
}

void EnableMenuCommand(int command, bool enable) {
    EnableMenuItem(Menus(), static_cast<UINT>(command), MF_BYCOMMAND | (enable ? MF_ENABLED : MF_GRAYED));
}

void FreePopupMenus() {
    if (menus != nullptr) DestroyMenu(menus);
    menus = nullptr;
}
