/*
 * Wrappers over list-view messages that build report columns and rows, read cells back, and check
 * the selection before a page acts on a row. Rows are always appended at the current item count.
 */
#include "list_columns.h"

#include "gui_shared.h"

#include <commctrl.h>

void AddListColumns(HWND list, const ListColumn* columns, int count) {
    SendMessageA(list, LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_FULLROWSELECT, LVS_EX_FULLROWSELECT);
    for (int i = 0; i < count; ++i) {
        LVCOLUMNA column = {};
        column.mask = LVCF_TEXT | LVCF_WIDTH | LVCF_SUBITEM;
        column.pszText = const_cast<char*>(columns[i].title);
        column.cx = columns[i].width;
        column.iSubItem = i;
        SendMessageA(list, LVM_INSERTCOLUMNA, i, reinterpret_cast<LPARAM>(&column));
    }
}

void AddListRow(HWND list, const std::vector<std::string>& cells) {
    LVITEMA item = {};
    item.mask = LVIF_TEXT;
    item.iItem = static_cast<int>(SendMessageA(list, LVM_GETITEMCOUNT, 0, 0));
    // A row with no cells still gets an empty title.
    item.pszText = const_cast<char*>(cells.empty() ? "" : cells[0].c_str());
    int row = static_cast<int>(SendMessageA(list, LVM_INSERTITEMA, 0, reinterpret_cast<LPARAM>(&item)));
    // Subitems are set only when the insert returned a row. A failed insert (-1) adds nothing.
    for (size_t column = 1; row >= 0 && column < cells.size(); ++column) {
        LVITEMA cell = {};
        cell.iSubItem = static_cast<int>(column);
        cell.pszText = const_cast<char*>(cells[column].c_str());
        SendMessageA(list, LVM_SETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell));
    }
}

std::string ListCellText(HWND list, int row, int column) {
    // A cell may hold a long folder path: grow the buffer until the text fits.
    for (size_t size = 1024;; size *= 4) {
        std::string text(size, '\0');
        LVITEMA cell = {};
        cell.iSubItem = column;
        cell.pszText = &text[0];
        cell.cchTextMax = static_cast<int>(size);
        auto length = static_cast<size_t>(SendMessageA(list, LVM_GETITEMTEXTA, row, reinterpret_cast<LPARAM>(&cell)));
        // A text one short of the buffer may have been cut, so the buffer grows fourfold from
        // 1024. A 1023-byte text is read again with 4096 bytes. From 1 MiB on, whatever came back
        // is kept.
        if (length + 1 < size || size >= (1u << 20)) {
            text.resize(length);
            return text;
        }
    }
}

int SelectedListRow(HWND list) {
    return static_cast<int>(SendMessageA(list, LVM_GETNEXTITEM, static_cast<WPARAM>(-1), LVNI_SELECTED));
}

int ChosenListRow(HWND list, bool holdsNothing, const char* noSelectionText, const char* nothingText,
                  const char* title) {
    // The selection is checked first, so with no row selected the no-selection text shows even
    // when the list holds nothing.
    int row = SelectedListRow(list);
    if (row < 0) {
        ShowMessage(noSelectionText, kInformationBox, title);
        return -1;
    }
    if (holdsNothing) {
        ShowMessage(nothingText, kInformationBox, title);
        return -1;
    }
    return row;
}
