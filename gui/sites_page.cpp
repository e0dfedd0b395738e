// The 站点 page: one row per site file in Hosts\.
#include "dialog_layout.h"
#include "gui_ids.h"
#include "list_columns.h"
#include "pages.h"

namespace {

const ListColumn kSiteColumns[] = {
    {"名称", 100}, {"域名(主机头)", 100}, {"站点目录", 166}, {"默认文档", 160}, {"允许插件", 60},
};

INT_PTR OnSitesPageInit(HWND page) {
    ApplyPixelLayout(page);
    AddListColumns(GetDlgItem(page, IDC_SITES_LIST), kSiteColumns, 5);
    return TRUE;
}

}  // namespace

void LoadVirtualHostList() {
}

INT_PTR CALLBACK SitesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnSitesPageInit(page);
    default:
        return FALSE;
    }
}
