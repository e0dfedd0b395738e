// The 更新 page: the result of the update check, the links to the updater
// and to the news of a new version.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "link_labels.h"
#include "main_window.h"
#include "pages.h"
#include "transparent_controls.h"

#include <memory>

namespace {

const char kUnreachable[] = "无法连接到服务器";
const char kNewVersionNote[] = "建议到项目网站下载更新，可以获取新功能和错误修复。";
const UINT kUpdateWindowDelay = 200;

// Labels of the page whose mouse-up resets the page's two link labels.
const int kPlainLabels[] = {IDC_UPD_TITLE, IDC_UPD_NOTICE, IDC_UPD_CURRENT, IDC_UPD_OFFICIAL, IDC_UPD_RESULT,
                            IDC_UPD_NOTE};

// The version file's text as the check fetched it, for the update window.
std::string fetchedVersion;

HWND Page() {
    return Pages[kUpdatePage];
}

void ShowControl(int id) {
    ShowWindow(GetDlgItem(Page(), id), SW_SHOW);
}

// The height the control's font was made with; 0 (the default height) when
// the control has no font of its own.
int FontHeightOf(HWND control) {
    auto font = reinterpret_cast<HGDIOBJ>(SendMessageA(control, WM_GETFONT, 0, 0));
    LOGFONTA shape = {};
    return font != nullptr && GetObjectA(font, sizeof shape, &shape) != 0 ? static_cast<int>(shape.lfHeight) : 0;
}

// A version other than this program's: the page comes to the front with
// its links, the result in bold red at the page's text size, and the update
// window opens a moment later.
void AnnounceNewVersion() {
    SetTimer(MainWindow, IDT_UPDATE_WINDOW, kUpdateWindowDelay, nullptr);
    SetControlText(Page(), IDC_UPD_NOTE, kNewVersionNote);
    ShowControl(IDC_UPD_NOTE);
    HWND result = GetDlgItem(Page(), IDC_UPD_RESULT);
    MakeControlTransparent(result, 0, 0, false, RGB(255, 0, 0), FontHeightOf(result), true);
    ShowControl(IDC_UPD_RUN_LINK);
    ShowControl(IDC_UPD_NEWS_LINK);
    SelectPage(kUpdatePage);
}

void ShowUpdateResult(const std::string& text) {
    if (!ContainsTextIgnoringCase(text, "Varne")) {
        SetControlText(Page(), IDC_UPD_RESULT, kUnreachable);
        return;
    }
    SetControlText(Page(), IDC_UPD_RESULT, text);
    fetchedVersion = text;
    if (text != VersionTag) {
        AnnounceNewVersion();
    } else {
        ShowControl(IDC_UPD_NOTE);
    }
}

INT_PTR OnUpdatePageInit(HWND page) {
    ApplyPixelLayout(page);
    SendDlgItemMessageA(page, IDC_UPD_PICTURE, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconImage(IDI_UPDATE, 32)), 0);
    for (int id : kPlainLabels) ResetLinksOnMouseUp(GetDlgItem(page, id), false);
    return TRUE;
}

}  // namespace

void OnUpdateChecked(LPARAM text) {
    std::unique_ptr<std::string> content(reinterpret_cast<std::string*>(text));
    if (Page() != nullptr) ShowUpdateResult(*content);
}

void OnUpdateWindowTimer() {
    KillTimer(MainWindow, IDT_UPDATE_WINDOW);
    OpenUpdateWindow(fetchedVersion);
}

void OnRunUpdaterLink() {
    ResetUpdateLinkLabels();
    RunUpdater();
}

void OnNewsLink() {
    OpenUpdateWindow("Varne");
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
