// MimeEditor (#MIME 映射): the content type of one file extension.
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "list_text.h"
#include "mapping_groups.h"
#include "mime_file.h"
#include "page_windows.h"
#include "pages.h"

namespace {

const char kTitle[] = "MIME映射";

// Read only during WM_INITDIALOG, through the creation parameter, so it need only live until then.
struct MimeToEdit {
    std::string extension;  // empty: a new entry
    std::string type;
};

INT_PTR OnMimeEditorCreated(HWND editor, const MimeToEdit& entry) {
    SetUpPageWindow(editor, IDC_MIMEED_PICTURE, 264, 175);
    bool editMode = !entry.extension.empty();
    SetEditorMode(editor, editMode);
    if (editMode) {
        SetControlText(editor, IDC_MIMEED_EXTENSION, entry.extension);
        // The extension is the key WriteIniText writes, so it is locked while editing.
        EnableControl(editor, IDC_MIMEED_EXTENSION, false);
        SetControlText(editor, IDC_MIMEED_TYPE, entry.type);
    }
    return TRUE;
}

bool CheckTypedEntry(const std::string& extension, const std::string& type, bool editMode) {
    if (extension.empty() || type.empty()) {
        ShowMessage("内容不可以为空。", kErrorBox, kTitle);
        return false;
    }
    // Only a new extension is checked, because an edited one is locked.
    if (!editMode && !IsValidExtensionKey(extension)) {
        ShowBadExtension(extension, kTitle);
        return false;
    }
    // A second "=" would make the line one that nobody reads.
    if (type.find('=') != std::string::npos) {
        ShowMessage("MIME 类型不能含有等号：" + type, kErrorBox, kTitle);
        return false;
    }
    return true;
}

// A file the server cannot read is replaced only when the user agrees:
// its entries would be lost.
bool MayReplaceMimeFile(MimeFileShape shape) {
    // An empty or section-only file holds no entry to lose, so it is replaced without asking.
    if (shape == MimeFileShape::kEmpty || shape == MimeFileShape::kSectionOnly) return true;
    std::string question = "MIME 配置文件无法读取：" + MimeFileProblem(shape) +
                           "\r\n保存将用新的内容替换整个文件，文件中原有的内容将全部丢失。\r\n确定要替换该文件吗？";
    return ShowMessage(question, kQuestionBox, kTitle) == kAnswerYes;
}

// A new file: the section line and the one entry.
bool ReplaceMimeFile(const std::string& extension, const std::string& type) {
    // No CR LF follows the entry: "htm" and "text/html" give "[MimeTypes]\r\nhtm=text/html". On
    // failure, the OS error is shown with the path.
    if (WriteFileBytes(MimeFilePath(), "[MimeTypes]\r\n" + extension + "=" + type)) return true;
    ShowOsError(MimeFilePath());
    return false;
}

void FinishMimeSave(HWND editor, const char* text) {
    ShowMessage(text, kInformationBox, kTitle);
    LoadMimeList();
    DestroyWindow(editor);
}

void SaveMimeType(HWND editor) {
    std::string extension = ControlText(editor, IDC_MIMEED_EXTENSION);
    std::string type = ControlText(editor, IDC_MIMEED_TYPE);
    bool editMode = IsEditMode(editor);
    if (!CheckTypedEntry(extension, type, editMode)) return;
    // The shape comes from the file on disk at save time, not from the last load.
    MimeFileShape shape = ShapeOfMimeFile(ReadFileBytes(MimeFilePath()));
    // A file that holds no entry but lines the server reads keeps them: the
    // entry is added to it like any other.
    if (!editMode && MimeTypeEntries.empty() && shape != MimeFileShape::kLoadable) {
        // If the user refuses or the write fails, the editor stays open.
        if (!MayReplaceMimeFile(shape) || !ReplaceMimeFile(extension, type)) return;
        FinishMimeSave(editor, "MIME映射添加成功。\r\n重新启动服务即可生效。");
        return;
    }
    // Reached when editing or when entries are loaded. A file that has become unreadable is then
    // not written.
    if (!ServerReadsMimeFile(shape)) {
        ShowMessage("发生了未知错误，配置文件存在错误！", kErrorBox, kTitle);
        return;
    }
    // Adds or replaces the extension's key; the box says 修改 in both cases.
    if (!WriteIniText("MimeTypes", extension, type, MimeFilePath())) return;
    FinishMimeSave(editor, "MIME映射修改成功。\r\n重新启动服务即可生效。");
}

INT_PTR OnMimeEditorCommand(HWND editor, int id, int code) {
    if (code == BN_SETFOCUS) {
        TakeDefaultButtonRole(GetDlgItem(editor, id));
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_MIMEED_SAVE:
        SaveMimeType(editor);
        return TRUE;
    case IDC_MIMEED_CANCEL:
    case IDCANCEL:
        DestroyWindow(editor);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK MimeEditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnMimeEditorCreated(editor, *reinterpret_cast<const MimeToEdit*>(lParam));
    case WM_COMMAND:
        return OnMimeEditorCommand(editor, LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}

}  // namespace

void OpenMimeEditor(const std::string& extension, const std::string& type) {
    MimeToEdit entry = {extension, type};
    OpenPageWindow(IDD_MIME_EDITOR, MimeEditorProc, reinterpret_cast<LPARAM>(&entry));
}
