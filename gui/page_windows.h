// The small windows that the pages open (the mapping editor, the MIME
// editor, the plug-in information window): built from templates without a
// class of their own, created hidden and then shown, not modal, owned by
// the main window.
#ifndef VARNE_GUI_PAGE_WINDOWS_H
#define VARNE_GUI_PAGE_WINDOWS_H

#include <windows.h>

#include <string>

// Creates the window (its procedure gets the parameter with
// WM_INITDIALOG) and shows it.
HWND OpenPageWindow(int templateId, DLGPROC procedure, LPARAM parameter);

// For WM_INITDIALOG: the drawn outer size and the program's icon in the
// 32 x 32 picture.
void SetUpPageWindow(HWND window, int pictureId, int outerWidth, int outerHeight);

// An editor's mode: "#" of its caption becomes "编辑" or "新建", and the
// mode stays with the window.
void SetEditorMode(HWND editor, bool editMode);
bool IsEditMode(HWND editor);

// The text of a combo box's selected item ("" when none is selected).
std::string SelectedComboText(HWND dialog, int id);

#endif
