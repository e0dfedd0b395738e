// The 站点 page: one row per site file in Hosts\, and the commands that add,
// edit and delete sites.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "list_columns.h"
#include "pages.h"
#include "popup_menus.h"
#include "site_files.h"
#include "site_windows.h"

#include <commctrl.h>

namespace {

const ListColumn kSiteColumns[] = {
    {"名称", 100}, {"域名(主机头)", 100}, {"站点目录", 166}, {"默认文档", 160}, {"允许插件", 60},
};
const int kColumnCount = 5;
const char kNoSiteName[] = "无任何虚拟主机";
// Read-only, hidden, system and archive: the files the server loads.
const DWORD kSiteFileAttributes = 0x27;
const char kSection[] = "VirtualHost";
const char kEditTitle[] = "虚拟主机管理";
const char kDeleteTitle[] = "站点管理";

// True while the list shows the empty-list row instead of sites.
bool listIsEmpty = true;
// The text of 新建网站...(&N), kept while the item is out of the menu.
std::string newSiteItemText;

HWND SiteList() {
    return PageControl(kSitesPage, IDC_SITES_LIST);
}

void RefuseSiteFile(const std::string& path, const std::string& reason) {
    ShowMessage("无法加载虚拟主机：" + path + reason, kErrorBox, "Error");
}

// Reads one site file into the table and the list; a file without host,
// doc_root or default_pages is named in a box and left out.
bool LoadSiteFile(const std::string& fileName) {
    SiteEntry site;
    site.name = fileName.substr(0, fileName.size() - 4);
    site.path = HostsFolder() + fileName;
    site.host = ReadIniText(kSection, "host", "", site.path);
    if (site.host.empty()) {
        RefuseSiteFile(site.path, "");
        return false;
    }
    site.docRoot = ReadIniText(kSection, "doc_root", "", site.path);
    if (site.docRoot.empty()) {
        RefuseSiteFile(site.path, "\r\n网站目录 doc_root 配置错误。");
        return false;
    }
    site.defaultPages = ReadIniText(kSection, "default_pages", "", site.path);
    if (site.defaultPages.empty()) {
        RefuseSiteFile(site.path, "\r\n默认页面 default_pages 配置错误。");
        return false;
    }
    site.runLevel = ReadIniText(kSection, "run_level", "static", site.path);
    SiteEntries.push_back(site);
    AddListRow(SiteList(), {site.name, site.host, site.docRoot, site.defaultPages,
                            SameTextIgnoringCase(site.runLevel, "exec") ? "是" : "否"});
    return true;
}

// The selected row to edit or delete, or -1 after the box that says why
// there is none.
int RowToWorkOn(const char* title) {
    return ChosenListRow(SiteList(), listIsEmpty, "请选择一个站点再进行操作。", "当前没有任何虚拟主机。", title);
}

SiteRow RowOf(int row) {
    SiteRow site = {row, {}};
    for (int column = 0; column < kColumnCount; ++column) site.cells.push_back(ListCellText(SiteList(), row, column));
    return site;
}

void AddSite() {
    EnableWindow(SiteList(), FALSE);
    OpenNewSiteWizard();
    EnableWindow(SiteList(), TRUE);
    LoadVirtualHostList();
}

void EditSelectedSite() {
    int row = RowToWorkOn(kEditTitle);
    if (row < 0) return;
    OpenSiteEditor(RowOf(row));
    LoadVirtualHostList();
}

void DeleteSelectedSite() {
    int row = RowToWorkOn(kDeleteTitle);
    if (row < 0) return;
    std::string name = ListCellText(SiteList(), row, 0);
    if (ShowMessage("你确定要删除网站：" + name + " 吗？", kQuestionBox, kDeleteTitle) != kAnswerYes) return;
    // A file that is already gone counts as deleted; one that stays is reported.
    std::string path = SiteFilePath(name);
    if (!DeleteFileA(path.c_str()) && FileExists(path)) {
        ShowMessage("无法删除网站文件：" + path + "\r\n" + LastErrorText(), kErrorBox, kDeleteTitle);
    } else {
        SendMessageA(SiteList(), LVM_DELETEITEM, row, 0);
        ShowMessage("删除操作已经成功执行。要使这些操作立即生效，你需要重新启动服务。", kInformationBox, kDeleteTitle);
    }
    LoadVirtualHostList();
}

// Menus have no hidden items: 新建网站...(&N) is taken out and put back.
void ShowNewSiteItem(HMENU menu, bool show) {
    bool present = GetMenuState(menu, IDM_SITES_NEW, MF_BYCOMMAND) != static_cast<UINT>(-1);
    if (present && !show) {
        char text[128] = {};
        GetMenuStringA(menu, IDM_SITES_NEW, text, sizeof text, MF_BYCOMMAND);
        newSiteItemText = text;
        DeleteMenu(menu, IDM_SITES_NEW, MF_BYCOMMAND);
    } else if (!present && show) {
        InsertMenuA(menu, 0, MF_BYPOSITION | MF_STRING, IDM_SITES_NEW, newSiteItemText.c_str());
    }
}

void PopUpSitesMenu() {
    bool selected = SelectedListRow(SiteList()) >= 0;
    ShowNewSiteItem(PopupMenu(MENU_POS_SITES), !selected);
    EnableMenuCommand(IDM_SITES_NEW, !selected);
    EnableMenuCommand(IDM_SITES_EDIT, selected);
    EnableMenuCommand(IDM_SITES_DELETE, selected);
    PopupMenuAtCursor(MENU_POS_SITES, MainWindow);
}

INT_PTR OnSitesPageInit(HWND page) {
    ApplyPixelLayout(page);
    AddListColumns(GetDlgItem(page, IDC_SITES_LIST), kSiteColumns, kColumnCount);
    return TRUE;
}

bool RunSitesCommand(int id) {
    switch (id) {
    case IDC_SITES_ADD:
    case IDM_SITES_NEW:
        AddSite();
        return true;
    case IDC_SITES_EDIT:
    case IDM_SITES_EDIT:
        EditSelectedSite();
        return true;
    case IDC_SITES_DELETE:
    case IDM_SITES_DELETE:
        DeleteSelectedSite();
        return true;
    case IDM_SITES_REFRESH:
        LoadVirtualHostList();
        return true;
    default:
        return false;
    }
}

// Commands reach the page from its buttons and, through the main window,
// from the 虚拟主机 menu; a handled one answers TRUE to the sender.
INT_PTR OnSitesCommand(HWND page, int id, int code) {
    if (code != BN_CLICKED || !RunSitesCommand(id)) return FALSE;
    SetWindowLongPtrA(page, DWLP_MSGRESULT, TRUE);
    return TRUE;
}

INT_PTR OnSitesNotify(const NMHDR* header) {
    if (header->idFrom != IDC_SITES_LIST) return FALSE;
    if (header->code == NM_DBLCLK && SelectedListRow(SiteList()) >= 0) {
        EditSelectedSite();
    } else if (header->code == NM_RCLICK) {
        PopUpSitesMenu();
    }
    return FALSE;
}

}  // namespace

void LoadVirtualHostList() {
    SendMessageA(SiteList(), LVM_DELETEALLITEMS, 0, 0);
    SiteEntries.clear();
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((HostsFolder() + "*.ini").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            if ((found.dwFileAttributes & kSiteFileAttributes) != 0) LoadSiteFile(found.cFileName);
        } while (FindNextFileA(search, &found));
        FindClose(search);
    }
    listIsEmpty = SiteEntries.empty();
    if (listIsEmpty) {
        AddListRow(SiteList(), {kNoSiteName, "(*)", ProgramDirectory() + "\\WebRoot", "index.html", "否"});
    }
}

bool HostUsedByOtherSite(const std::string& host, int ownRow) {
    if (listIsEmpty) return false;
    std::string wanted = TrimSpaces(host);
    int count = static_cast<int>(SendMessageA(SiteList(), LVM_GETITEMCOUNT, 0, 0));
    for (int row = 0; row < count; ++row) {
        if (row != ownRow && SameTextIgnoringCase(TrimSpaces(ListCellText(SiteList(), row, 1)), wanted)) return true;
    }
    return false;
}

INT_PTR CALLBACK SitesPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnSitesPageInit(page);
    case WM_COMMAND:
        return OnSitesCommand(page, LOWORD(wParam), HIWORD(wParam));
    case WM_NOTIFY:
        return OnSitesNotify(reinterpret_cast<const NMHDR*>(lParam));
    default:
        return FALSE;
    }
}
