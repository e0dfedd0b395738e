// The main window's start-up sequence, in its order.
#include "common/version.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "main_window.h"
#include "pages.h"
#include "service_control.h"
#include "transparent_controls.h"

#include <commctrl.h>
#include <uxtheme.h>

#include <cstdlib>

namespace {

const char kElevationRefused[] =
    "用户账户控制权限申请失败，请在 UAC 对话框中允许本程序。\r\n现在将在受限模式下运行，你只能编辑服务器设置和修改虚拟主机配置。";

// A control named by its page and id, looked up through PageControl when used.
struct PageControlRef {
    PageIndex page;
    int id;
};

const PageControlRef kListViews[] = {
    {kSitesPage, IDC_SITES_LIST}, {kPluginsPage, IDC_PLUGINS_LIST},
    {kMappingsPage, IDC_MAP_LIST}, {kMappingsPage, IDC_MIME_LIST},
};
const PageControlRef kGroupBoxes[] = {{kMappingsPage, IDC_MAP_GROUP}, {kMappingsPage, IDC_MIME_GROUP}};
const PageControlRef kTransparentCheckBoxes[] = {
    {kSettingsPage, IDC_SET_DEVELOPMENT}, {kSettingsPage, IDC_SET_WRITE_ACCESS_LOG},
    {kSettingsPage, IDC_SET_ENABLE_GZIP}, {kSettingsPage, IDC_SET_DIRECTORY_LISTING},
};

struct ButtonIcon {
    PageIndex page;  // kPageCount: the main window itself
    int id;
    int icon;
};

// kPageCount marks a button of the main window, found with GetDlgItem. Two buttons share the
// delete icon.
const ButtonIcon kButtonIcons[] = {
    {kSettingsPage, IDC_SET_APPLY, IDI_BUTTON_APPLY},   {kServicePage, IDC_SVC_REFRESH, IDI_BUTTON_REFRESH},
    {kPageCount, IDC_HIDE, IDI_BUTTON_HIDE},            {kSitesPage, IDC_SITES_ADD, IDI_BUTTON_ADD},
    {kSitesPage, IDC_SITES_EDIT, IDI_BUTTON_EDIT},      {kSitesPage, IDC_SITES_DELETE, IDI_BUTTON_DELETE},
    {kPluginsPage, IDC_PLUGINS_DISABLE, IDI_BUTTON_DELETE}, {kPluginsPage, IDC_PLUGINS_ADD, IDI_BUTTON_ADD},
};

HWND ControlOf(const PageControlRef& ref) {
    return PageControl(ref.page, ref.id);
}

// Internal run-time errors of the program show the OS error box.
void OnInvalidParameter(const wchar_t*, const wchar_t*, const wchar_t*, unsigned, uintptr_t) {
    // This handler replaces the run-time library's default, so an invalid parameter to a library
    // call later in the program shows the OS error box.
    ShowOsError();
}

void ApplyExplorerTheme() {
    SetWindowTheme(MainWindow, L"Explorer", nullptr);
    for (const PageControlRef& ref : kListViews) SetWindowTheme(ControlOf(ref), L"Explorer", nullptr);
    for (const PageControlRef& ref : kGroupBoxes) SetWindowTheme(ControlOf(ref), L"Explorer", nullptr);
}

void DoubleBufferListViews() {
    for (const PageControlRef& ref : kListViews) {
        SendMessageA(ControlOf(ref), LVM_SETEXTENDEDLISTVIEWSTYLE, LVS_EX_DOUBLEBUFFER, LVS_EX_DOUBLEBUFFER);
    }
}

void FillProductTexts() {
    SetControlText(MainWindow, IDC_TITLE_LABEL, std::string(kProductTitle) + " Ver." + VersionText);
    FillHashInControl(MainWindow, IDC_BANNER_LABEL, VersionTag);
    FillHashInControl(Pages[kServicePage], IDC_SVC_PRODUCT_LABEL, kProductTitle);
    FillHashInControl(Pages[kSettingsPage], IDC_SET_HEADER, kProductTitle);
    FillHashInControl(Pages[kUpdatePage], IDC_UPD_TITLE, kProductTitle);
}

void SetButtonIcons() {
    for (const ButtonIcon& button : kButtonIcons) {
        HWND window = button.page == kPageCount ? GetDlgItem(MainWindow, button.id) : PageControl(button.page, button.id);
        SendMessageA(window, BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(LoadIconImage(button.icon, 16)));
    }
}

// False when the program ends here: an elevated copy of it was started.
bool CheckElevation() {
    bool olderSystem = false;
    // IsProcessElevated sets olderSystem. On such a system no elevation is asked for and the
    // program runs as it is.
    if (IsProcessElevated(olderSystem)) {
        // The prefix goes onto the full title already set by FillProductTexts.
        SetControlText(MainWindow, IDC_TITLE_LABEL, "管理员：" + ControlText(MainWindow, IDC_TITLE_LABEL));
        return true;
    }
    if (olderSystem) return true;
    // When the elevated copy starts, this window is destroyed and startup stops. Otherwise the
    // refusal box shows and the program carries on in restricted mode.
    if (RelaunchElevated()) {
        DestroyWindow(MainWindow);
        return false;
    }
    ShowMessage(kElevationRefused, kErrorBox, std::string(kProductTitle) + " - Error");
    EnterRestrictedMode();
    return true;
}

// False when the settings file is missing: the OS error box names the
// failure of this very check, and the program ends.
bool CheckSettingsFile() {
    if (GetFileAttributesA(ConfigPath.c_str()) != INVALID_FILE_ATTRIBUTES) return true;
    // With no subject, the box shows the error left by GetFileAttributesA.
    ShowOsError();
    DestroyWindow(MainWindow);
    return false;
}

}  // namespace

void RunManagerStartup() {
    _set_invalid_parameter_handler(OnInvalidParameter);
    InitCommonControls();
    // ConfigPath must be set before CheckSettingsFile and the loaders that read it.
    ConfigPath = ProgramDirectory() + "\\Config\\Varne.ini";
    ApplyExplorerTheme();
    VersionText = kVersionNumber;
    VersionTag = kVersionText;
    // The tray shows no server state until the last step sets kTrayStopped.
    SetTrayIcon(kTrayNone);
    SubclassMainWindow();
    // Waiting messages are dispatched only after the subclassing, so they reach the new window
    // procedure.
    ProcessPendingMessages();
    RefreshServiceStatus();
    DoubleBufferListViews();
    FillProductTexts();
    FillHashInControl(Pages[kServicePage], IDC_SVC_LOG, ReadServiceDescription());
    SendDlgItemMessageA(MainWindow, IDC_STATUS, SB_SETTEXTA, 0, reinterpret_cast<LPARAM>(FormatMemoryUsage().c_str()));
    FillHashInControl(Pages[kUpdatePage], IDC_UPD_CURRENT, VersionTag);
    // The window is already visible when the elevation and settings checks may show their boxes.
    ShowWindow(MainWindow, SW_SHOW);
    SetButtonIcons();
    SetBrowserEmulation();
    // Either check may destroy the main window, and returning at once skips every loader below.
    if (!CheckElevation()) return;
    if (!CheckSettingsFile()) return;
    LoadSettingsPage();
    LoadVirtualHostList();
    LoadHandlerMappings();
    LoadMimeList();
    SetFocus(GetDlgItem(MainWindow, IDC_HIDE));
    // The settings check boxes are made transparent only after LoadSettingsPage has filled the
    // settings page.
    for (const PageControlRef& ref : kTransparentCheckBoxes) MakeControlTransparent(ControlOf(ref));
    LoadPluginList();
    StartUpdateCheck();
    SetTrayIcon(kTrayStopped);
}
