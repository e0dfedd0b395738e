// The 处理映射 page: handler mappings (模块映射) and MIME types (MIME 映射).
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "list_columns.h"
#include "mapping_groups.h"
#include "pages.h"
#include "popup_menus.h"

#include <commctrl.h>

namespace {

const ListColumn kMappingColumns[] = {{"扩展名", 60}, {"处理模块(插件)", 160}};
const ListColumn kMimeColumns[] = {{"扩展名", 60}, {"MIME 类型", 143}};

INT_PTR OnMappingsPageInit(HWND page) {
    ApplyPixelLayout(page);
    // Column widths are 60 and 160; 2 is the number of entries in each array.
    AddListColumns(GetDlgItem(page, IDC_MAP_LIST), kMappingColumns, 2);
    AddListColumns(GetDlgItem(page, IDC_MIME_LIST), kMimeColumns, 2);
    return TRUE;
}

// Besides this page's buttons, it takes the IDM_ menu commands the main window passes on. TRUE
// stops that passing at this page.
INT_PTR OnMappingsPageCommand(int id, int code) {
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_MAP_ADD:
        OpenMappingEditorForNew();
        return TRUE;
    case IDC_MAP_DELETE:
        DeleteHandlerMapping();
        return TRUE;
    case IDM_MAPPINGS_REFRESH:
        LoadHandlerMappings();
        return TRUE;
    case IDC_MIME_ADD:
        OpenMimeEditorForNew();
        return TRUE;
    case IDC_MIME_DELETE:
        DeleteMimeType();
        return TRUE;
    case IDM_MIME_REFRESH:
        LoadMimeList();
        return TRUE;
    default:
        return FALSE;
    }
}

// A double-click on a row opens its editor; a right-click on a row pops up
// its group's menu.
INT_PTR OnMappingsPageNotify(const NMHDR* header) {
    bool mappings = header->idFrom == IDC_MAP_LIST;
    // Notifications from other controls are left alone.
    if (!mappings && header->idFrom != IDC_MIME_LIST) return FALSE;
    if (header->code == NM_DBLCLK) {
        if (mappings) {
            OpenMappingEditorForSelected();
        } else {
            OpenMimeEditorForSelected();
        }
    } else if (header->code == NM_RCLICK && reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem >= 0) {
        PopupMenuAtCursor(mappings ? MENU_POS_MAPPINGS : MENU_POS_MIME, MainWindow);
    }
    return FALSE;
}

}  // namespace

RowToDelete ConfirmedRowToDelete(HWND list, const RowDeletionTexts& texts) {
    // The emptiness flag lets ChosenListRow tell an empty list from one with no selection when it
    // picks its box.
    bool empty = SendMessageA(list, LVM_GETITEMCOUNT, 0, 0) == 0;
    int row = ChosenListRow(list, empty, texts.noSelection, texts.emptyList, texts.title);
    if (row < 0) return {-1, ""};
    std::string extension = ListCellText(list, row, 0);
    // With "php" in column 0 and "x" in column 1, this gives questionStart + "php <-> x 吗？".
    std::string question = texts.questionStart + extension + " <-> " + ListCellText(list, row, 1) + " 吗？";
    if (ShowMessage(question, kQuestionBox, texts.title) != kAnswerYes) return {-1, ""};
    // The extension was read before the question, so the caller gets the key that was named.
    return {row, extension};
}

void RemoveDeletedRow(HWND list, int row, const char* title) {
    SendMessageA(list, LVM_DELETEITEM, row, 0);
    ShowMessage("已经删除该映射。要使这些操作立即生效，你需要重新启动服务。", kInformationBox, title);
}

INT_PTR CALLBACK MappingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    // Every message goes to PageCommonMessage first; if it handles the message, its result is
    // returned and the switch is skipped.
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnMappingsPageInit(page);
    case WM_COMMAND:
        return OnMappingsPageCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
        return OnMappingsPageNotify(reinterpret_cast<const NMHDR*>(lParam));
    default:
        return FALSE;
    }
}
