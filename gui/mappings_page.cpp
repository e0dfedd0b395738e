// The 处理映射 page: handler mappings (模块映射) and MIME types (MIME 映射).
#include "dialog_layout.h"
#include "gui_ids.h"
#include "list_columns.h"
#include "pages.h"

namespace {

const ListColumn kMappingColumns[] = {{"扩展名", 60}, {"处理模块(插件)", 160}};
const ListColumn kMimeColumns[] = {{"扩展名", 60}, {"MIME 类型", 143}};

INT_PTR OnMappingsPageInit(HWND page) {
    ApplyPixelLayout(page);
    AddListColumns(GetDlgItem(page, IDC_MAP_LIST), kMappingColumns, 2);
    AddListColumns(GetDlgItem(page, IDC_MIME_LIST), kMimeColumns, 2);
    return TRUE;
}

}  // namespace

void LoadHandlerMappings() {
}

void LoadMimeList() {
}

INT_PTR CALLBACK MappingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnMappingsPageInit(page);
    default:
        return FALSE;
    }
}
