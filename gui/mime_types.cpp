// MIME 映射: the server's table of content types, "\Config\MimeTypes.ini".
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "list_columns.h"
#include "mapping_groups.h"
#include "mime_file.h"
#include "pages.h"

#include <commctrl.h>

namespace {

const char kManageTitle[] = "MIME管理";
const RowDeletionTexts kDeletionTexts = {kManageTitle, "请选择一个MIME映射再进行操作。", "当前没有任何MIME映射。",
                                         "你确定要删除MIME映射："};

HWND MimeList() {
    return PageControl(kMappingsPage, IDC_MIME_LIST);
}

}  // namespace

std::string MimeFilePath() {
    return ProgramDirectory() + "\\Config\\MimeTypes.ini";
}

void LoadMimeList() {
    std::string bytes = ReadFileBytes(MimeFilePath());
    HWND list = MimeList();
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    MimeTypeEntries.clear();
    if (!ServerReadsMimeFile(ShapeOfMimeFile(bytes))) {
        ShowMessage("无法加载MIME配置文件：" + MimeFilePath(), kErrorBox, "Error");
        return;
    }
    for (const MimeLine& line : MimeLinesOf(bytes)) {
        AddListRow(list, {line.extension, line.type});
        MimeTypeEntries.push_back({line.extension, line.type});
    }
}

void DeleteMimeType() {
    HWND list = MimeList();
    RowToDelete chosen = ConfirmedRowToDelete(list, kDeletionTexts);
    if (chosen.row < 0) return;
    if (!DeleteIniKey("MimeTypes", chosen.extension, MimeFilePath())) {
        ShowMessage("发生了一个错误，未能删除该 MIME 映射。", kErrorBox, kManageTitle);
        return;
    }
    RemoveDeletedRow(list, chosen.row, kManageTitle);
    LoadMimeList();
}

void OpenMimeEditorForNew() {
    OpenMimeEditor("", "");
}

void OpenMimeEditorForSelected() {
    HWND list = MimeList();
    int row = SelectedListRow(list);
    if (row >= 0) OpenMimeEditor(ListCellText(list, row, 0), ListCellText(list, row, 1));
}
