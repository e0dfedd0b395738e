// The 更新 page: the version check against the update server.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "link_labels.h"
#include "pages.h"

namespace {

const char kUpdateServer[] = "http://update.dunmere.example";

// Labels of the page whose mouse-up resets the page's two link labels.
const int kPlainLabels[] = {IDC_UPD_TITLE, IDC_UPD_NOTICE, IDC_UPD_CURRENT, IDC_UPD_OFFICIAL, IDC_UPD_RESULT,
                            IDC_UPD_NOTE};

INT_PTR OnUpdatePageInit(HWND page) {
    ApplyPixelLayout(page);
    SendDlgItemMessageA(page, IDC_UPD_PICTURE, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconImage(IDI_UPDATE, 32)), 0);
    for (int id : kPlainLabels) ResetLinksOnMouseUp(GetDlgItem(page, id), false);
    return TRUE;
}

}  // namespace

std::string ProductPageUrl() {
    return std::string(kUpdateServer) + "/varne.php";
}

void StartUpdateCheck() {
}

void OnUpdateWindowTimer() {
    KillTimer(MainWindow, IDT_UPDATE_WINDOW);
}

void OnRunUpdaterLink() {
}

void OnNewsLink() {
}

INT_PTR CALLBACK UpdatePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnUpdatePageInit(page);
    default:
        return FALSE;
    }
}
