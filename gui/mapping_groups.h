// The two groups of the 处理映射 page, 模块映射 (handler_mappings.cpp,
// mapping_editor.cpp) and MIME 映射 (mime_types.cpp, mime_editor.cpp), and
// their editors.
#ifndef VARNE_GUI_MAPPING_GROUPS_H
#define VARNE_GUI_MAPPING_GROUPS_H

#include <windows.h>

#include <string>

// 模块映射: the "-" button, and the editor for a new mapping or for the
// selected row (nothing when no row is selected).
void DeleteHandlerMapping();
void OpenMappingEditorForNew();
void OpenMappingEditorForSelected();
// The editor itself; an empty extension opens it for a new mapping.
void OpenMappingEditor(const std::string& extension, const std::string& plugin);

// MIME 映射: the same for the MIME table.
void DeleteMimeType();
void OpenMimeEditorForNew();
void OpenMimeEditorForSelected();
void OpenMimeEditor(const std::string& extension, const std::string& type);

// The MIME table file, program directory + "\Config\MimeTypes.ini".
std::string MimeFilePath();

// The box shown when a typed extension cannot be a key of the file.
void ShowBadExtension(const std::string& extension, const std::string& title);

// The "-" button of either group: what its boxes say.
struct RowDeletionTexts {
    const char* title;
    const char* noSelection;
    const char* emptyList;
    const char* questionStart;  // before "<extension> <-> <value> 吗？"
};

// The selected row and its extension as the question named them; row -1
// when the user said no or after the box that says why there is no row.
struct RowToDelete {
    int row;
    std::string extension;
};
RowToDelete ConfirmedRowToDelete(HWND list, const RowDeletionTexts& texts);

// Takes the deleted row out of the list and says that a restart makes the
// deletion count.
void RemoveDeletedRow(HWND list, int row, const char* title);

#endif
