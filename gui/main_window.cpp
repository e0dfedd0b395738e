// VARNE_GUI_MAIN: creation of the window and its pages, its messages, the
// title strip's menus, hiding to the tray and the window's end.
#include "main_window.h"

#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "link_labels.h"
#include "pages.h"
#include "popup_menus.h"
#include "transparent_controls.h"
#include "window_background.h"

#include <commctrl.h>

namespace {

// Posted at the end of OnMainCreated, so RunManagerStartup runs from the message loop once
// WM_INITDIALOG has returned, not during the window's creation.
const UINT kStartupMessage = WM_APP + 1;
// SubclassMainWindow stores here the procedure it replaces, and MainWindowProc passes every
// message on to it.
WNDPROC previousMainProc = DefDlgProcA;
const int kOuterWidth = 475;
const int kOuterHeight = 402;
const int kTitleTextGap = 4;  // pixels between the title icon and the title text

// One tab page: its dialog resource, procedure and tab text. The array order is the tab order, so
// an index here is also the index into Pages and the value TCM_GETCURSEL returns.
struct PageTemplate {
    int dialog;
    DLGPROC procedure;
    const char* title;  // eight bytes, blank-padded
};

const PageTemplate kPageTemplates[kPageCount] = {
    {IDD_PAGE_SERVICE, ServicePageProc, "  服务  "},  {IDD_PAGE_SETTINGS, SettingsPageProc, "  设置  "},
    {IDD_PAGE_SITES, SitesPageProc, "  站点  "},      {IDD_PAGE_MAPPINGS, MappingsPageProc, "处理映射"},
    {IDD_PAGE_PLUGINS, PluginsPageProc, "  插件  "},  {IDD_PAGE_UPDATE, UpdatePageProc, "  更新  "},
};

// Looked up through MainWindow on each call, so it finds no control before OnMainCreated sets that
// global or after OnMainDestroyed clears it.
HWND Tabs() {
    return GetDlgItem(MainWindow, IDC_TABS);
}

void CreatePages(HWND window) {
    HWND tabs = GetDlgItem(window, IDC_TABS);
    RECT area;
    GetWindowRect(tabs, &area);
    // The tab control's screen rectangle, as two POINTs, goes into the main window's client
    // coordinates, because the pages are children of the main window, not of the tab control.
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&area), 2);
    for (int i = 0; i < kPageCount; ++i) {
        TCITEMA item = {};
        item.mask = TCIF_TEXT;
        item.pszText = const_cast<char*>(kPageTemplates[i].title);
        SendMessageA(tabs, TCM_INSERTITEMA, i, reinterpret_cast<LPARAM>(&item));
    }
    // Tabs are inserted first because the display area depends on the tab row. FALSE turns the
    // control's window rectangle into that area below the tabs.
    SendMessageA(tabs, TCM_ADJUSTRECT, FALSE, reinterpret_cast<LPARAM>(&area));
    for (int i = 0; i < kPageCount; ++i) {
        // Every page gets the same area, on top of the tab control in z-order; SelectPage decides
        // which one is visible.
        Pages[i] = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(kPageTemplates[i].dialog), window,
                                      kPageTemplates[i].procedure, 0);
        SetWindowPos(Pages[i], HWND_TOP, area.left, area.top, area.right - area.left, area.bottom - area.top,
                     SWP_NOACTIVATE);
    }
}

void SetUpStatusBar(HWND window) {
    // Right edges: pane 0 spans x 0 to 300 and pane 1 (-1) the rest of the bar. OnMainTimer writes
    // memory use into pane 0 and the service state into pane 1.
    int edges[] = {300, -1};
    SendDlgItemMessageA(window, IDC_STATUS, SB_SETPARTS, 2, reinterpret_cast<LPARAM>(edges));
}

void SetUpPictures(HWND window) {
    HINSTANCE instance = GetModuleHandleA(nullptr);
    SendDlgItemMessageA(window, IDC_TITLE_ICON, STM_SETICON, reinterpret_cast<WPARAM>(LoadIconImage(IDI_WINDOW, 16)), 0);
    auto banner = LoadImageA(instance, MAKEINTRESOURCEA(IDB_BANNER), IMAGE_BITMAP, 0, 0, 0);
    SendDlgItemMessageA(window, IDC_BANNER, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(banner));
    SendMessageA(window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(LoadIconImage(IDI_WINDOW, 16)));
    SendMessageA(window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(LoadIconImage(IDI_WINDOW, 32)));
}

// The title label spans the whole strip; its text starts right of the icon
// picture that lies on top of it.
void DrawTitleLabel(const DRAWITEMSTRUCT& item) {
    RECT area = item.rcItem;
    FillRect(item.hDC, &area, BackgroundBrushFor(item.hwndItem, item.hDC));
    RECT icon;
    GetWindowRect(GetDlgItem(MainWindow, IDC_TITLE_ICON), &icon);
    // The icon rectangle in the label's own coordinates: an icon right edge at 20 puts the text at
    // 24.
    MapWindowPoints(nullptr, item.hwndItem, reinterpret_cast<POINT*>(&icon), 2);
    area.left = icon.right + kTitleTextGap;
    std::string text = WindowText(item.hwndItem);
    // The label's font is selected into the DC for drawing, and the previous font is put back
    // afterwards.
    HGDIOBJ previousFont =
        SelectObject(item.hDC, reinterpret_cast<HGDIOBJ>(SendMessageA(item.hwndItem, WM_GETFONT, 0, 0)));
    DrawTextA(item.hDC, text.c_str(), static_cast<int>(text.size()), &area,
              DT_LEFT | DT_VCENTER | DT_SINGLELINE | DT_NOPREFIX);
    SelectObject(item.hDC, previousFont);
}

// A press on the title strip moves the window; a right press opens the
// 文件 menu (title label) or the 帮助 menu (icon picture).
LRESULT CALLBACK TitleStripProc(HWND control, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR) {
    if (message == WM_RBUTTONDOWN) {
        PopupMenuAtCursor(id == IDC_TITLE_ICON ? MENU_POS_HELP : MENU_POS_FILE, MainWindow);
        return 0;
    }
    if (message == WM_LBUTTONDOWN && id == IDC_TITLE_LABEL) {
        // The press gave the label the mouse capture; releasing it lets the faked caption press
        // start the system's move of the main window.
        ReleaseCapture();
        SendMessageA(MainWindow, WM_NCLBUTTONDOWN, HTCAPTION, 0);
        return 0;
    }
    // Removed with the same procedure and id it was set with, before the control's last message.
    if (message == WM_NCDESTROY) RemoveWindowSubclass(control, TitleStripProc, id);
    return DefSubclassProc(control, message, wParam, lParam);
}

void SetUpMouseHandling(HWND window) {
    SetWindowSubclass(GetDlgItem(window, IDC_TITLE_LABEL), TitleStripProc, IDC_TITLE_LABEL, 0);
    SetWindowSubclass(GetDlgItem(window, IDC_TITLE_ICON), TitleStripProc, IDC_TITLE_ICON, 0);
    // Mouse-up over these children goes to them, not to the main window's WM_LBUTTONUP case.
    for (int id : {IDC_BANNER, IDC_TABS, IDC_STATUS, IDC_HIDE}) ResetLinksOnMouseUp(GetDlgItem(window, id), true);
    MakeControlTransparent(GetDlgItem(window, IDC_BANNER_LABEL), 2, 1);
}

void StartTimers(HWND window) {
    // Three one-second timers; IDT_UPDATE_WINDOW, which OnMainTimer also handles, is not started
    // here.
    SetTimer(window, IDT_SERVICE_REFRESH, 1000, nullptr);
    SetTimer(window, IDT_STATE_PANE, 1000, nullptr);
    SetTimer(window, IDT_MEMORY_PANE, 1000, nullptr);
}

void CentreOnScreen(HWND window) {
    RECT rect;
    GetWindowRect(window, &rect);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    // Uses the primary screen and integer halves: a 475-pixel-wide window on a 1920-pixel screen
    // goes to x 722.
    SetWindowPos(window, nullptr, (GetSystemMetrics(SM_CXSCREEN) - width) / 2,
                 (GetSystemMetrics(SM_CYSCREEN) - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR OnMainCreated(HWND window) {
    // Set first, because Tabs, SelectPage and the title-strip code find the window through this
    // global.
    MainWindow = window;
    SetWindowTextA(window, kProductTitle);
    ApplyPixelLayout(window, kOuterWidth, kOuterHeight);
    // After ApplyPixelLayout, since it centres by the size that layout gives.
    CentreOnScreen(window);
    SetUpPictures(window);
    SetUpStatusBar(window);
    CreatePages(window);
    SelectPage(kServicePage);
    SetUpMouseHandling(window);
    InitLinkLabels();
    StartTimers(window);
    PostMessageA(window, kStartupMessage, 0, 0);
    // FALSE asks the dialog manager not to set the default keyboard focus.
    return FALSE;
}

void SetStatusPane(int pane, const std::string& text) {
    SendDlgItemMessageA(MainWindow, IDC_STATUS, SB_SETTEXTA, pane, reinterpret_cast<LPARAM>(text.c_str()));
}

void OnMainTimer(UINT_PTR id) {
    switch (id) {
    case IDT_SERVICE_REFRESH:
        RefreshServiceStatus();
        break;
    case IDT_STATE_PANE:
        SetStatusPane(1, ServiceStateLabel());
        break;
    case IDT_MEMORY_PANE:
        SetStatusPane(0, FormatMemoryUsage());
        break;
    case IDT_UPDATE_WINDOW:
        OnUpdateWindowTimer();
        break;
    }
}

// Commands of the hidden menus that belong to a page go to that page.
void PassCommandToPages(WPARAM wParam, LPARAM lParam) {
    // Pages are tried in tab order, and the first nonzero reply stops the loop. Null entries, left
    // after OnMainDestroyed, are skipped.
    for (HWND page : Pages) {
        if (page != nullptr && SendMessageA(page, WM_COMMAND, wParam, lParam)) return;
    }
}

INT_PTR OnMainCommand(WPARAM wParam, LPARAM lParam) {
    int id = LOWORD(wParam);
    if (HIWORD(wParam) == BN_SETFOCUS) {
        TakeDefaultButtonRole(reinterpret_cast<HWND>(lParam));
        return TRUE;
    }
    // Menu commands and button clicks; other notifications (such as a
    // button losing the focus) do nothing here.
    if (HIWORD(wParam) != BN_CLICKED) return FALSE;
    // Ids not matched below, such as IDM_MAPPINGS_REFRESH and IDM_MIME_REFRESH, fall to the
    // default case and are offered to the pages.
    switch (id) {
    case IDC_HIDE:
        HideToTray();
        break;
    case IDM_FILE_START:
        StartServerService();
        break;
    case IDM_FILE_STOP:
        StopServerService();
        break;
    case IDM_FILE_EXIT:
        // The only command that destroys the window; WM_CLOSE and Escape leave it alive.
        DestroyWindow(MainWindow);
        break;
    case IDM_HELP_WEBSITE:
        OpenWebAddress(ProductPageUrl());
        break;
    case IDM_HELP_ABOUT:
        OpenAboutWindow();
        break;
    case IDCANCEL:  // Escape: the window stays
        break;
    default:
        PassCommandToPages(wParam, lParam);
        break;
    }
    return TRUE;
}

INT_PTR OnMainNotify(const NMHDR* header) {
    if (header->idFrom == IDC_TABS && header->code == TCN_SELCHANGE) {
        // The tab index is the page index because tabs were inserted in kPageTemplates order. A
        // result of -1 (no selection) is rejected by SelectPage.
        SelectPage(static_cast<int>(SendMessageA(Tabs(), TCM_GETCURSEL, 0, 0)));
    }
    return FALSE;
}

// Minimising moves the window; a minimised window is hidden (tray only).
// The status bar follows the window's size.
void OnMainSized(HWND window, WPARAM kind) {
    if (kind == SIZE_MINIMIZED) {
        ShowWindow(window, SW_HIDE);
    } else {
        // A status bar re-fits itself to its parent when it gets WM_SIZE.
        SendDlgItemMessageA(window, IDC_STATUS, WM_SIZE, 0, 0);
    }
}

void ShowCentred() {
    ShowWindow(MainWindow, SW_SHOW);
    // HideToTray leaves the window minimised and hidden, so it is shown and then restored before
    // centring.
    ShowWindow(MainWindow, SW_RESTORE);
    CentreOnScreen(MainWindow);
    SetForegroundWindow(MainWindow);
}

void PopupTrayMenu() {
    POINT cursor;
    GetCursorPos(&cursor);
    // The window is made foreground before the menu, and gets WM_NULL after it, so the menu closes
    // when the user clicks elsewhere.
    SetForegroundWindow(MainWindow);
    // Right- and bottom-aligned, the menu's lower right corner sits 5 pixels up and left of the
    // cursor: cursor (1000, 800) gives (995, 795).
    TrackPopupMenu(PopupMenu(MENU_POS_FILE), TPM_RIGHTALIGN | TPM_BOTTOMALIGN | TPM_RIGHTBUTTON, cursor.x - 5,
                   cursor.y - 5, 0, MainWindow, nullptr);
    PostMessageA(MainWindow, WM_NULL, 0, 0);
}

INT_PTR CALLBACK MainDialogProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnMainCreated(window);
    case kStartupMessage:
        RunManagerStartup();
        return TRUE;
    case WM_COMMAND:
        return OnMainCommand(wParam, lParam);
    case WM_NOTIFY:
        return OnMainNotify(reinterpret_cast<const NMHDR*>(lParam));
    case WM_DRAWITEM:
        // Only the title label is drawn here; other owner-draw items get FALSE.
        if (wParam != IDC_TITLE_LABEL) return FALSE;
        DrawTitleLabel(*reinterpret_cast<const DRAWITEMSTRUCT*>(lParam));
        return TRUE;
    case WM_TIMER:
        OnMainTimer(wParam);
        return TRUE;
    case WM_UPDATE_CHECKED:
        OnUpdateChecked(lParam);
        return TRUE;
    case WM_TRAY_CALLBACK:
        OnTrayEvent(TrayEventOf(lParam));
        return TRUE;
    case WM_CLOSE:
        HideToTray();
        return TRUE;
    case WM_SIZE:
        OnMainSized(window, wParam);
        // FALSE, so default dialog handling of WM_SIZE still runs.
        return FALSE;
    case WM_LBUTTONUP:
        ResetLinkLabels();
        return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // For these colour messages a dialog procedure returns the brush itself instead of TRUE.
        return reinterpret_cast<INT_PTR>(
            BackgroundForControl(reinterpret_cast<HWND>(lParam), reinterpret_cast<HDC>(wParam)));
    case WM_DESTROY:
        OnMainDestroyed();
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

bool CreateMainWindow() {
    // The template of the same name is created without a parent, as a top-level window.
    if (!RegisterDialogClass("VARNE_GUI_MAIN")) return false;
    RegisterAboutWindowClass();
    return CreateDialogParamA(GetModuleHandleA(nullptr), "VARNE_GUI_MAIN", nullptr, MainDialogProc, 0) != nullptr;
}

void SelectPage(int index) {
    // Out-of-range indexes, including -1, change nothing.
    if (index < 0 || index >= kPageCount) return;
    // Sets the tab as well, so calls from code keep the tab and the visible page in step.
    SendMessageA(Tabs(), TCM_SETCURSEL, index, 0);
    for (int i = 0; i < kPageCount; ++i) ShowWindow(Pages[i], i == index ? SW_SHOW : SW_HIDE);
}

void HideToTray() {
    // Minimising first sends a minimise WM_SIZE to OnMainSized, which hides the window too.
    // ShowCentred's SW_RESTORE later undoes the minimise.
    ShowWindow(MainWindow, SW_MINIMIZE);
    ShowWindow(MainWindow, SW_HIDE);
}

void OnTrayEvent(TrayEvent event) {
    if (event == kTrayDoubleClick) {
        if (IsWindowVisible(MainWindow)) {
            HideToTray();
        } else {
            ShowCentred();
        }
    } else if (event == kTrayMenu) {
        PopupTrayMenu();
    }
}

void SubclassMainWindow() {
    // Needs MainWindow set, so it can run only after OnMainCreated.
    previousMainProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(MainWindow, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MainWindowProc)));
}

LRESULT CALLBACK MainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    // On log-off or shutdown the tray icon and About window are removed first. The reply to the
    // query still comes from the previous procedure.
    if (message == WM_QUERYENDSESSION) {
        SetTrayIcon(kTrayNone);
        CloseAboutWindow();
    }
    return CallWindowProcA(previousMainProc, window, message, wParam, lParam);
}

void OnMainDestroyed() {
    DeleteBrowserEmulation();
    SetTrayIcon(kTrayNone);
    CloseAboutWindow();
    FreePopupMenus();
    // Cleared so that code checking for null, such as PassCommandToPages, sees no window.
    for (HWND& page : Pages) page = nullptr;
    MainWindow = nullptr;
    // Ends the message loop with exit code 0.
    PostQuitMessage(0);
}
