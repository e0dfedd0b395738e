// MappingEditor (#模块映射): maps one file extension to a loaded plug-in.
#include "common/text.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "list_settings.h"
#include "list_text.h"
#include "mapping_groups.h"
#include "page_windows.h"
#include "pages.h"

namespace {

const char kTitle[] = "添加模块映射";

// Passed by pointer as the dialog's creation parameter. Only WM_INITDIALOG reads it, copying both
// texts into controls, so it need only live until that message.
struct MappingToEdit {
    std::string extension;  // empty: a new mapping
    std::string plugin;
};

void AddComboItem(HWND editor, const std::string& text) {
    SendDlgItemMessageA(editor, IDC_MAPED_PLUGIN, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

// The names of the plug-ins of the last load, the first one selected.
void FillHandlerCombo(HWND editor) {
    // Combo item i is PluginRecords[i]; SelectMappedPlugin relies on this order.
    for (const PluginRecord& record : PluginRecords) AddComboItem(editor, record.name);
    if (!PluginRecords.empty()) SendDlgItemMessageA(editor, IDC_MAPED_PLUGIN, CB_SETCURSEL, 0, 0);
}

// Selects the mapping's plug-in (the last item of that name). A plug-in
// that is not loaded now stays the choice: its name is added as an item.
void SelectMappedPlugin(HWND editor, const std::string& plugin) {
    int found = -1;
    for (size_t i = 0; i < PluginRecords.size(); ++i) {
        // With records "a", "b", "a" and plugin "a", found ends at 2, the last match.
        if (PluginRecords[i].name == plugin) found = static_cast<int>(i);
    }
    if (found < 0) {
        AddComboItem(editor, plugin);
        // The added item follows the one item per record, so its index is PluginRecords.size():
        // with three records, 3.
        found = static_cast<int>(PluginRecords.size());
    }
    SendDlgItemMessageA(editor, IDC_MAPED_PLUGIN, CB_SETCURSEL, found, 0);
}

INT_PTR OnMappingEditorCreated(HWND editor, const MappingToEdit& mapping) {
    SetUpPageWindow(editor, IDC_MAPED_PICTURE, 264, 175);
    bool editMode = !mapping.extension.empty();
    SetEditorMode(editor, editMode);
    FillHandlerCombo(editor);
    if (editMode) {
        SetControlText(editor, IDC_MAPED_EXTENSION, mapping.extension);
        // The extension is the key WriteMapping writes, so it cannot change while editing.
        EnableControl(editor, IDC_MAPED_EXTENSION, false);
        // Must come after FillHandlerCombo, whose item order the selected index depends on.
        SelectMappedPlugin(editor, mapping.plugin);
    }
    return TRUE;
}

bool IsLoadedExtension(const std::string& extension) {
    for (const HandlerEntry& entry : HandlerEntries) {
        // Matched case-insensitively against the rows of the last load, so "PHP" matches "php".
        if (SameTextIgnoringCase(entry.extension, extension)) return true;
    }
    return false;
}

bool IsListedExtension(const std::string& extension) {
    // reg_ext is read fresh from ConfigPath on each call and split at commas; an empty setting
    // matches nothing.
    for (const std::string& part : SplitText(ReadIniText("Handler", "reg_ext", "", ConfigPath), ",")) {
        if (SameTextIgnoringCase(part, extension)) return true;
    }
    return false;
}

// Writes the extension's key, then lists the extension when it is new: a
// failed write leaves no listed extension without its key.
bool WriteMapping(const std::string& extension, const std::string& plugin, bool editMode) {
    if (!WriteIniText("Handler", extension, plugin, ConfigPath)) return false;
    // An edited mapping's extension is not appended, and a new one already in reg_ext is not
    // listed twice.
    if (editMode || IsListedExtension(extension)) return true;
    return AppendToListSetting("Handler", "reg_ext", extension, kTitle);
}

void SaveHandlerMapping(HWND editor) {
    std::string plugin = SelectedComboText(editor, IDC_MAPED_PLUGIN);
    // Each failed check shows its box and returns, leaving the editor open.
    if (plugin.empty()) {
        ShowMessage("请选择一个处理模块。", kErrorBox, kTitle);
        return;
    }
    std::string extension = ControlText(editor, IDC_MAPED_EXTENSION);
    if (extension.empty()) {
        ShowMessage("请输入扩展名。", kErrorBox, kTitle);
        return;
    }
    bool editMode = IsEditMode(editor);
    // Only new extensions are checked, because an edited one is locked and is already a key.
    if (!editMode && !IsValidExtensionKey(extension)) {
        ShowBadExtension(extension, kTitle);
        return;
    }
    if (!editMode && IsLoadedExtension(extension)) {
        ShowMessage("检测到重复项目：" + extension, kErrorBox, kTitle);
        return;
    }
    // A failed write keeps the editor open for another try.
    if (!WriteMapping(extension, plugin, editMode)) return;
    ShowMessage("添加模块映射成功。\r\n重新启动服务即可生效。", kInformationBox, kTitle);
    // Reloaded before closing, so the list shows the saved mapping.
    LoadHandlerMappings();
    DestroyWindow(editor);
}

INT_PTR OnMappingEditorCommand(HWND editor, int id, int code) {
    if (code == BN_SETFOCUS) {
        TakeDefaultButtonRole(GetDlgItem(editor, id));
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_MAPED_SAVE:
        SaveHandlerMapping(editor);
        return TRUE;
    case IDC_MAPED_CANCEL:
    // Escape and the close box act like the cancel button.
    case IDCANCEL:
        DestroyWindow(editor);
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK MappingEditorProc(HWND editor, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnMappingEditorCreated(editor, *reinterpret_cast<const MappingToEdit*>(lParam));
    case WM_COMMAND:
        return OnMappingEditorCommand(editor, LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}

}  // namespace

void OpenMappingEditor(const std::string& extension, const std::string& plugin) {
    MappingToEdit mapping = {extension, plugin};
    OpenPageWindow(IDD_MAPPING_EDITOR, MappingEditorProc, reinterpret_cast<LPARAM>(&mapping));
}
