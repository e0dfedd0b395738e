// The main window's six hidden menus, which only pop up.
#ifndef VARNE_GUI_POPUP_MENUS_H
#define VARNE_GUI_POPUP_MENUS_H

#include <windows.h>

// The popup at a MENU_POS_ position of the hidden menus.
HMENU PopupMenu(int position);

// Opens the popup with its top-left corner 3 pixels right of and below the
// cursor; its commands go to the owner.
void PopupMenuAtCursor(int position, HWND owner);

// Enables or disables one command of the hidden menus.
void EnableMenuCommand(int command, bool enable);

void FreePopupMenus();

#endif
