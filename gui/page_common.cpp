/*
 * Handles the messages that every page treats alike, so each page procedure calls it first and
 * returns result whenever it reports true.
 */
#include "gui_shared.h"
#include "pages.h"
#include "window_background.h"

bool PageCommonMessage(HWND, UINT message, WPARAM wParam, LPARAM lParam, INT_PTR& result) {
    switch (message) {
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        // lParam is the control, or the page itself for WM_CTLCOLORDLG.
        result = reinterpret_cast<INT_PTR>(
            BackgroundForControl(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
        // A null brush counts as not handled, and the page procedure goes on with the message.
        return result != 0;
    case WM_COMMAND:
        if (HIWORD(wParam) == BN_SETFOCUS) {
            TakeDefaultButtonRole(reinterpret_cast<HWND>(lParam));
            result = TRUE;
            return true;
        }
        return false;
    default:
        return false;
    }
}
