// The 设置 page: the server's global settings in Config\Varne.ini.
#include "dialog_layout.h"
#include "gui_ids.h"
#include "pages.h"

namespace {

INT_PTR OnSettingsPageInit(HWND page) {
    ApplyPixelLayout(page);
    return TRUE;
}

}  // namespace

void LoadSettingsPage() {
}

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnSettingsPageInit(page);
    default:
        return FALSE;
    }
}
