// The 插件 page: the plug-in DLLs that the server loads.
#include "dialog_layout.h"
#include "gui_ids.h"
#include "list_columns.h"
#include "pages.h"

namespace {

const ListColumn kPluginColumns[] = {{"插件(模块)名称", 140}, {"版本", 60}, {"作者", 90}, {"简介", 174}};

INT_PTR OnPluginsPageInit(HWND page) {
    ApplyPixelLayout(page);
    AddListColumns(GetDlgItem(page, IDC_PLUGINS_LIST), kPluginColumns, 4);
    return TRUE;
}

}  // namespace

void LoadPluginList() {
}

INT_PTR CALLBACK PluginsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnPluginsPageInit(page);
    default:
        return FALSE;
    }
}
