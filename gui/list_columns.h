// Columns of the report list views on the main window's pages.
#ifndef VARNE_GUI_LIST_COLUMNS_H
#define VARNE_GUI_LIST_COLUMNS_H

#include <windows.h>

struct ListColumn {
    const char* title;
    int width;
};

// Gives a list view its columns and full-row selection.
void AddListColumns(HWND list, const ListColumn* columns, int count);

#endif
