// 模块映射: which file extension the server hands to which plug-in, kept in
// section Handler of the settings file (reg_ext lists the extensions, one key
// per extension names its plug-in).
#include "common/text.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "list_columns.h"
#include "list_text.h"
#include "mapping_groups.h"
#include "pages.h"

#include <commctrl.h>

namespace {

const char kManageTitle[] = "模块映射管理";
// Texts for the shared delete confirmation: the title, the no-selection and empty-list messages,
// and the start of the question.
const RowDeletionTexts kDeletionTexts = {kManageTitle, "请选择一个模块映射再进行操作。", "当前没有任何模块映射。",
                                         "你确定要删除映射："};

HWND MappingList() {
    return PageControl(kMappingsPage, IDC_MAP_LIST);
}

}  // namespace

void LoadHandlerMappings() {
    HWND list = MappingList();
    // The list view and HandlerEntries are emptied together and refilled in the same order, so row
    // n matches entry n.
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    HandlerEntries.clear();
    for (const std::string& extension : SplitText(ReadIniText("Handler", "reg_ext", "", ConfigPath), ",")) {
        std::string plugin = ReadIniText("Handler", extension, "", ConfigPath);
        // An extension without a plug-in key is reported and left off the page, but it stays in
        // reg_ext.
        if (plugin.empty()) {
            ShowMessage("无法加载处理映射：" + extension, kErrorBox, "Error");
            continue;
        }
        AddListRow(list, {extension, plugin});
        HandlerEntries.push_back({extension, plugin});
    }
}

void DeleteHandlerMapping() {
    HWND list = MappingList();
    RowToDelete chosen = ConfirmedRowToDelete(list, kDeletionTexts);
    if (chosen.row < 0) return;
    const std::string& extension = chosen.extension;
    std::string extensions = ReadIniText("Handler", "reg_ext", "", ConfigPath);
    // An empty reg_ext while a row was chosen means the page and the file disagree, so nothing is
    // written.
    if (extensions.empty()) {
        ShowMessage("出现了未知错误。", kErrorBox, kManageTitle);
        return;
    }
    // Every spelling of the extension in the list names the one key.
    if (!WriteIniText("Handler", "reg_ext", RemoveListedExtension(extensions, extension), ConfigPath)) return;
    if (!DeleteIniKey("Handler", extension, ConfigPath)) {
        ShowOsError(ConfigPath);
        return;
    }
    RemoveDeletedRow(list, chosen.row, kManageTitle);
    // Reloading from the file also rebuilds HandlerEntries to match the list.
    LoadHandlerMappings();
}

void OpenMappingEditorForNew() {
    // An empty extension and plug-in open the editor for a new mapping.
    OpenMappingEditor("", "");
}

void OpenMappingEditorForSelected() {
    HWND list = MappingList();
    int row = SelectedListRow(list);
    // Nothing happens when no row is selected.
    if (row >= 0) OpenMappingEditor(ListCellText(list, row, 0), ListCellText(list, row, 1));
}

void ShowBadExtension(const std::string& extension, const std::string& title) {
    ShowMessage("扩展名无效：" + extension +
                    "\r\n扩展名不带点，只能由字母、数字和文件名允许的符号组成，不能含有空格、逗号或等号，"
                    "也不能以分号或方括号开头。",
                kErrorBox, title);
}
