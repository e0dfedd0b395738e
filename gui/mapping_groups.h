// The two groups of the 处理映射 page, 模块映射 (handler_mappings.cpp,
// mapping_editor.cpp) and MIME 映射 (mime_types.cpp, mime_editor.cpp), and
// their editors.
#ifndef VARNE_GUI_MAPPING_GROUPS_H
#define VARNE_GUI_MAPPING_GROUPS_H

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

#endif
