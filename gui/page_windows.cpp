/*
 * Opens the pages' small modeless windows and gives them a shared setup: layout and icon on
 * creation, and a new-or-edit mode that is kept in the window's DWLP_USER slot and shown in its
 * caption.
 */
#include "page_windows.h"

#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"

HWND OpenPageWindow(int templateId, DLGPROC procedure, LPARAM parameter) {
    HWND window = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(templateId), MainWindow, procedure,
                                     parameter);
    if (window != nullptr) ShowWindow(window, SW_SHOW);
    return window;
}

void SetUpPageWindow(HWND window, int pictureId, int outerWidth, int outerHeight) {
    ApplyPixelLayout(window, outerWidth, outerHeight);
    SendDlgItemMessageA(window, pictureId, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconImage(IDI_WINDOW, 32)),
                        0);
}

void SetEditorMode(HWND editor, bool editMode) {
    // Stored as 1 for edit and 0 for new; IsEditMode reads it back, so the mode has to be set
    // before it is read.
    SetWindowLongPtrA(editor, DWLP_USER, editMode ? 1 : 0);
    SetWindowTextA(editor, ReplaceHash(WindowText(editor), editMode ? "编辑" : "新建").c_str());
}

bool IsEditMode(HWND editor) {
    return GetWindowLongPtrA(editor, DWLP_USER) != 0;
}

std::string SelectedComboText(HWND dialog, int id) {
    auto selected = SendDlgItemMessageA(dialog, id, CB_GETCURSEL, 0, 0);
    // CB_ERR is negative, so no selection or a failed query gives "".
    if (selected < 0) return "";
    auto length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXTLEN, selected, 0);
    if (length < 0) return "";
    // One extra byte for the terminator that CB_GETLBTEXT writes; the string is then cut to the
    // length it reports.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    length = SendDlgItemMessageA(dialog, id, CB_GETLBTEXT, selected, reinterpret_cast<LPARAM>(&text[0]));
    text.resize(length < 0 ? 0 : static_cast<size_t>(length));
    return text;
}
