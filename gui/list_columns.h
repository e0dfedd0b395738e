// Columns and rows of the report list views on the main window's pages.
#ifndef VARNE_GUI_LIST_COLUMNS_H
#define VARNE_GUI_LIST_COLUMNS_H

#include <windows.h>

#include <string>
#include <vector>

struct ListColumn {
    const char* title;
    int width;
};

// Gives a list view its columns and full-row selection.
void AddListColumns(HWND list, const ListColumn* columns, int count);

// Appends a row: the first cell is the row's title, the others its columns.
void AddListRow(HWND list, const std::vector<std::string>& cells);

// The text of one cell ("" past the last row).
std::string ListCellText(HWND list, int row, int column);

// The first selected row, or -1.
int SelectedListRow(HWND list);

// The selected row to work on, or -1 after the information box under the
// title that says why there is none: no row is selected, or the list holds
// nothing to work on.
int ChosenListRow(HWND list, bool holdsNothing, const char* noSelectionText, const char* nothingText,
                  const char* title);

#endif
