// The 插件 page: the plug-in DLLs that the server loads (LoadedPlugins in
// section Settings of the settings file), each described by the DLL itself.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "list_columns.h"
#include "list_settings.h"
#include "list_text.h"
#include "pages.h"
#include "plugin_info_window.h"
#include "popup_menus.h"

#include <commctrl.h>
#include <commdlg.h>
#include <shlwapi.h>

#include "common/text.h"
#include "plugin-host/plugin_guard.h"
#include "plugin-api/varne_plugin.h"

namespace {

// Four columns, the count that OnPluginsPageInit passes to AddListColumns.
const ListColumn kPluginColumns[] = {{"插件(模块)名称", 140}, {"版本", 60}, {"作者", 90}, {"简介", 174}};
// The placeholder row's first cell; DisablePlugin compares row 0's first cell with it to recognise
// an empty list.
const char kNoPluginName[] = "无任何插件";
const char kAddTitle[] = "添加插件";
const char kManageTitle[] = "插件管理";

HWND PluginList() {
    return PageControl(kPluginsPage, IDC_PLUGINS_LIST);
}

std::string PluginFolder() {
    return ProgramDirectory() + "\\Plugins\\";
}

// A null pointer from a plug-in becomes "".
std::string CopyOf(const char* text) {
    return text != nullptr ? text : "";
}

// RunGuarded hands its callback a single pointer, so the function and the record it fills travel
// together.
struct DescribeCall {
    GetPluginDescFunction describe;
    PluginRecord* record;
};

// Runs inside the fault guard: the plug-in's own code, and the texts it
// points at, which may point nowhere.
void CallDescribe(void* argument) {
    auto* call = static_cast<DescribeCall*>(argument);
    // Set to null first, so a slot the plug-in leaves alone ends up as "".
    const char* texts[4] = {};
    call->describe(&texts[0], &texts[1], &texts[2], &texts[3]);
    call->record->name = CopyOf(texts[0]);
    call->record->version = CopyOf(texts[1]);
    call->record->author = CopyOf(texts[2]);
    call->record->description = CopyOf(texts[3]);
}

// Loads the DLL just long enough to ask it for its four texts. A DLL that
// faults while it answers stays loaded: its state is unknown.
bool DescribePlugin(const std::string& fileName, PluginRecord& record) {
    std::string path = PluginFolder() + fileName;
    HMODULE module = LoadLibraryA(path.c_str());
    if (module == nullptr) {
        ShowMessage("无法加载插件：" + path, kErrorBox, "Error");
        return false;
    }
    auto describe = reinterpret_cast<GetPluginDescFunction>(
        reinterpret_cast<void*>(GetProcAddress(module, VARNE_GET_PLUGIN_DESC_EXPORT)));
    DescribeCall call = {describe, &record};
    GuardFault fault;
    // The short-circuit means the plug-in's code runs only when the export was found.
    bool described = describe != nullptr && RunGuarded(CallDescribe, &call, fault);
    if (!described) ShowMessage("无法获取插件信息：" + path, kErrorBox, "Error");
    // The library is freed when the call succeeded or when no plug-in code ran at all.
    if (described || describe == nullptr) FreeLibrary(module);
    // Set even on failure, but LoadPluginList keeps the record only when true comes back.
    record.fileName = fileName;
    return described;
}

// The system's open-file dialog for a plug-in DLL: its full path, or ""
// when the user cancels.
std::string ChoosePluginFile(HWND owner) {
    // Pairs of description and pattern, each null-terminated; the literal's own terminator adds
    // the empty string that ends the list.
    static const char filter[] = "VNAPI 插件 (*.dll)\0*.dll\0";
    char file[MAX_PATH] = "";
    char title[MAX_PATH] = "";
    std::string folder = ProgramDirectory() + "\\Plugins";
    OPENFILENAMEA dialog = {};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = owner;
    dialog.lpstrFilter = filter;
    dialog.lpstrFile = file;
    // A char buffer, so its size in bytes is also its length in characters.
    dialog.nMaxFile = sizeof file;
    dialog.lpstrFileTitle = title;
    dialog.nMaxFileTitle = sizeof title;
    dialog.lpstrInitialDir = folder.c_str();
    dialog.lpstrTitle = "选择插件文件...";
    // A non-zero result means the user chose a file, and file then holds its full path.
    return GetOpenFileNameA(&dialog) ? file : "";
}

// The file system ignores case and may know a file by more than one name:
// two paths are one file when they differ only in case or when both open
// the same file.
bool IsSameFile(const std::string& one, const std::string& other) {
    // Same text ignoring case settles it at once; otherwise both files are opened only to read
    // their identity.
    if (lstrcmpiA(one.c_str(), other.c_str()) == 0) return true;
    BY_HANDLE_FILE_INFORMATION info[2] = {};
    const std::string* paths[2] = {&one, &other};
    for (int i = 0; i < 2; ++i) {
        // Access 0 with full sharing lets a file in use, even one the server has loaded, still be
        // opened; a path that can't be opened means different files.
        HANDLE file = CreateFileA(paths[i]->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (file == INVALID_HANDLE_VALUE) return false;
        bool known = GetFileInformationByHandle(file, &info[i]) != FALSE;
        CloseHandle(file);
        if (!known) return false;
    }
    // The same volume serial number and file index means the same file, however the path is
    // written.
    return info[0].dwVolumeSerialNumber == info[1].dwVolumeSerialNumber &&
           info[0].nFileIndexHigh == info[1].nFileIndexHigh && info[0].nFileIndexLow == info[1].nFileIndexLow;
}

void AddPlugin() {
    std::string path = ChoosePluginFile(MainWindow);
    if (path.empty()) return;
    std::string name = PathFindFileNameA(path.c_str());
    std::string target = PluginFolder() + name;
    // A file picked from inside the plugin folder is not copied onto itself; otherwise CopyFileA
    // with FALSE overwrites an existing file of the same name.
    if (!IsSameFile(path, target) && !CopyFileA(path.c_str(), target.c_str(), FALSE)) {
        ShowMessage("无法复制插件到插件目录。\r\n" + LastErrorText(), kErrorBox, kAddTitle);
        return;
    }
    bool written = AppendToListSetting("Settings", "LoadedPlugins", name, kAddTitle);
    // The list is reloaded whether or not the setting was written; the success box appears only
    // when it was.
    LoadPluginList();
    if (written) ShowMessage("添加插件成功。\r\n重新启动服务即可生效。", kInformationBox, kAddTitle);
}

// Matches by display name and returns the first record that has it.
const PluginRecord* RecordNamed(const std::string& name) {
    for (const PluginRecord& record : PluginRecords) {
        if (record.name == name) return &record;
    }
    return nullptr;
}

void DisablePlugin() {
    HWND list = PluginList();
    // The second argument is true when the list shows only the placeholder row.
    int row = ChosenListRow(list, ListCellText(list, 0, 0) == kNoPluginName, "请选择一个插件再进行操作。",
                            "当前没有任何启用的插件。", kManageTitle);
    if (row < 0) return;
    std::string name = ListCellText(list, row, 0);
    if (ShowMessage("你确定要禁用插件：" + name + " 吗？\r\n注意：插件本身不会被删除。", kQuestionBox, kManageTitle) !=
        kAnswerYes) {
        return;
    }
    std::string plugins = ReadIniText("Settings", "LoadedPlugins", "", ConfigPath);
    // The setting is empty even though a plug-in row was shown.
    if (plugins.empty()) {
        ShowMessage("出现了未知错误。", kErrorBox, kManageTitle);
        return;
    }
    const PluginRecord* record = RecordNamed(name);
    if (record == nullptr) {
        ShowMessage("出现了未知错误。\r\n未找到插件。", kErrorBox, kManageTitle);
        return;
    }
    // The record's file name, not the display name, is taken out of the comma-separated setting;
    // if the write fails the row stays.
    if (!WriteIniText("Settings", "LoadedPlugins", RemoveFirstListPart(plugins, record->fileName), ConfigPath)) return;
    // The row goes first, then the whole list is rebuilt from the setting by LoadPluginList.
    SendMessageA(list, LVM_DELETEITEM, row, 0);
    ShowMessage("插件已经禁用。要使这些操作立即生效，你需要重新启动服务。", kInformationBox, kManageTitle);
    LoadPluginList();
}

void ShowPluginInfo() {
    HWND list = PluginList();
    int row = SelectedListRow(list);
    if (row < 0) return;
    OpenPluginInfoWindow({ListCellText(list, row, 0), ListCellText(list, row, 1), ListCellText(list, row, 2),
                          ListCellText(list, row, 3), ""});
}

INT_PTR OnPluginsPageInit(HWND page) {
    ApplyPixelLayout(page);
    AddListColumns(GetDlgItem(page, IDC_PLUGINS_LIST), kPluginColumns, 4);
    // TRUE lets the system give the focus to the first control.
    return TRUE;
}

INT_PTR OnPluginsPageCommand(int id, int code) {
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_PLUGINS_ADD:
        AddPlugin();
        return TRUE;
    case IDC_PLUGINS_DISABLE:
        DisablePlugin();
        return TRUE;
    case IDM_PLUGINS_REFRESH:
        LoadPluginList();
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR OnPluginsPageNotify(const NMHDR* header) {
    if (header->idFrom != IDC_PLUGINS_LIST) return FALSE;
    if (header->code == NM_DBLCLK) {
        ShowPluginInfo();
    } else if (header->code == NM_RCLICK && reinterpret_cast<const NMITEMACTIVATE*>(header)->iItem >= 0) {
        PopupMenuAtCursor(MENU_POS_PLUGINS, MainWindow);
    }
    // No notification here needs a result, so every one returns FALSE.
    return FALSE;
}

}  // namespace

void LoadPluginList() {
    // The setting holds file names separated by commas.
    std::vector<std::string> fileNames =
        SplitText(ReadIniText("Settings", "LoadedPlugins", "", ConfigPath), ",");
    HWND list = PluginList();
    PluginRecords.clear();
    SendMessageA(list, LVM_DELETEALLITEMS, 0, 0);
    // An empty setting leaves only the placeholder row and no records.
    if (fileNames.empty()) {
        AddListRow(list, {kNoPluginName, VersionText, "Dunmere", kProductTitle});
        return;
    }
    for (const std::string& fileName : fileNames) {
        PluginRecord record;
        // A plug-in that can't be described shows its error box and is left out of both the
        // records and the list.
        if (DescribePlugin(fileName, record)) PluginRecords.push_back(record);
    }
    // Rows are built from PluginRecords in order, so row i shows record i.
    for (const PluginRecord& record : PluginRecords) {
        AddListRow(list, {record.name, record.version, record.author, record.description});
    }
}

INT_PTR CALLBACK PluginsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    // The shared messages are handled first, so they never reach the switch below.
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnPluginsPageInit(page);
    case WM_COMMAND:
        return OnPluginsPageCommand(LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
        return OnPluginsPageNotify(reinterpret_cast<const NMHDR*>(lParam));
    default:
        return FALSE;
    }
}
