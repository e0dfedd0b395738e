// VARNE_GUI_A_E_VHOST: edits one site of the list and saves it to its site
// file; a changed name moves the site to the file of that name.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "pages.h"
#include "site_files.h"
#include "site_windows.h"

namespace {

const char kEditorClass[] = "VARNE_GUI_A_E_VHOST";
const char kSaveTitle[] = "编辑虚拟主机";
const char kSaved[] = "成功地进行了编辑操作。要使这些操作立即生效，你需要重新启动服务。";
const char kSaveFailed[] =
    "发生了未知错误。\r\n请确认输入的信息不包含 \\/:*?\"<>| 等非法字符或者是否有足够权限。";

const SiteRow& EditedRow(HWND editor) {
    return *reinterpret_cast<const SiteRow*>(GetWindowLongPtrA(editor, DWLP_USER));
}

INT_PTR OnEditorCreated(HWND editor, const SiteRow* row) {
    SetWindowLongPtrA(editor, DWLP_USER, reinterpret_cast<LONG_PTR>(row));
    ApplyPixelLayout(editor, 415, 210);
    SetWindowTextA(editor, "编辑网站...");
    const int boxes[] = {IDC_VHOST_NAME, IDC_VHOST_HOST, IDC_VHOST_FOLDER, IDC_VHOST_PAGES};
    for (int column = 0; column < 4; ++column) SetControlText(editor, boxes[column], row->cells[column]);
    CheckDlgButton(editor, IDC_VHOST_PLUGINS, row->cells[4] == "是" ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

bool AllFieldsFilled(HWND editor) {
    for (int id : {IDC_VHOST_HOST, IDC_VHOST_FOLDER, IDC_VHOST_PAGES, IDC_VHOST_NAME}) {
        if (TrimSpaces(ControlText(editor, id)).empty()) return false;
    }
    return true;
}

// The new file is written whole before the old one goes, so the site is
// never lost and never left in two files.
bool SaveRenamedSite(const std::string& oldName, const std::string& newPath, const SiteValues& values) {
    if (!CreateSiteFile(newPath, values)) return false;
    std::string oldPath = SiteFilePath(oldName);
    if (DeleteFileA(oldPath.c_str()) || !FileExists(oldPath)) return true;
    DeleteFileA(newPath.c_str());
    return false;
}

// Checks the fields; false (the editor stays open) after the box that says
// what is wrong. A new name must be a plain file name that no site has yet;
// a site keeps the name it was loaded with.
bool EditAccepted(HWND editor, const std::string& name, const std::string& host, bool renamed) {
    if (!AllFieldsFilled(editor)) {
        ShowMessage("请填写完整所有信息！", kErrorBox, "错误", editor);
        return false;
    }
    if (renamed && !IsUsableSiteName(name)) {
        ShowBadSiteNameBox(editor, kSaveTitle);
        return false;
    }
    if (HostUsedByOtherSite(host, EditedRow(editor).index)) {
        ShowMessage("该域名已经在其他配置文件中使用。请再确认一下。", kErrorBox, "新建网站向导", editor);
        return false;
    }
    if (renamed && FileExists(SiteFilePath(name))) {
        ShowMessage("该网站已经存在，请再确认一下。", kErrorBox, kSaveTitle, editor);
        return false;
    }
    return true;
}

void SaveVhostEdit(HWND editor) {
    const SiteRow& row = EditedRow(editor);
    std::string name = ControlText(editor, IDC_VHOST_NAME);
    SiteValues values = {ControlText(editor, IDC_VHOST_HOST), ControlText(editor, IDC_VHOST_FOLDER),
                         ControlText(editor, IDC_VHOST_PAGES),
                         IsDlgButtonChecked(editor, IDC_VHOST_PLUGINS) == BST_CHECKED};
    bool renamed = !SameTextIgnoringCase(name, row.cells[0]);
    if (!EditAccepted(editor, name, values.host, renamed)) return;
    std::string path = SiteFilePath(name);
    bool saved = renamed ? SaveRenamedSite(row.cells[0], path, values) : WriteSiteFile(path, values);
    ShowMessage(saved ? kSaved : kSaveFailed, saved ? kInformationBox : kErrorBox, kSaveTitle, editor);
    EndDialog(editor, saved ? IDOK : IDABORT);
}

void BrowseForSiteFolder(HWND editor) {
    std::string folder = ChooseSiteFolder(editor);
    if (!folder.empty()) SetControlText(editor, IDC_VHOST_FOLDER, folder);
}

INT_PTR OnEditorCommand(HWND editor, int id, int code, HWND control) {
    if (code == BN_SETFOCUS) {
        TakeDefaultButtonRole(control);
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_VHOST_SAVE:
        SaveVhostEdit(editor);
        return TRUE;
    case IDC_VHOST_BROWSE:
        BrowseForSiteFolder(editor);
        return TRUE;
    case IDC_VHOST_CANCEL:
    case IDCANCEL:
        EndDialog(editor, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK SiteEditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnEditorCreated(editor, reinterpret_cast<const SiteRow*>(lParam));
    case WM_COMMAND:
        return OnEditorCommand(editor, LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    default:
        return FALSE;
    }
}

}  // namespace

void OpenSiteEditor(const SiteRow& row) {
    RegisterDialogClass(kEditorClass);
    DialogBoxParamA(GetModuleHandleA(nullptr), kEditorClass, MainWindow, SiteEditorProc,
                    reinterpret_cast<LPARAM>(&row));
}
