// The 服务 page: the service's state, its log box and the buttons that
// start, stop, install and remove it.
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "link_labels.h"
#include "pages.h"
#include "popup_menus.h"
#include "service_control.h"
#include "tray_icon.h"
#include "dialog_layout.h"

#include <commctrl.h>

namespace {

// RestartService on the settings page compares the state label with this same literal text, so the
// two texts must stay identical.
const char kNoRights[] = "没有权限";

HWND Page() {
    return Pages[kServicePage];
}

void SetStateLabel(const std::string& text) {
    SetControlText(Page(), IDC_SVC_STATE, text);
}

// Moves the caret to the end with an empty selection, so EM_REPLACESEL inserts the text after the
// existing log. FALSE keeps the insertion out of the undo buffer.
void AppendToLog(const std::string& text) {
    HWND log = GetDlgItem(Page(), IDC_SVC_LOG);
    int end = GetWindowTextLengthA(log);
    SendMessageA(log, EM_SETSEL, end, end);
    SendMessageA(log, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
}

// Each flag drives both the page button and the matching File menu command, so the two always
// agree.
void EnableStartStop(bool start, bool stop) {
    EnableControl(Page(), IDC_SVC_START, start);
    EnableMenuCommand(IDM_FILE_START, start);
    EnableControl(Page(), IDC_SVC_STOP, stop);
    EnableMenuCommand(IDM_FILE_STOP, stop);
}

void EnableInstallRemove(bool install, bool remove) {
    EnableControl(Page(), IDC_SVC_INSTALL, install);
    EnableControl(Page(), IDC_SVC_UNINSTALL, remove);
}

// The refresh timer is set on the main window, not on the page, and ticks every 1000 ms.
void SetServiceTimer(bool on) {
    if (on) {
        SetTimer(MainWindow, IDT_SERVICE_REFRESH, 1000, nullptr);
    } else {
        KillTimer(MainWindow, IDT_SERVICE_REFRESH);
    }
}

// A state's label and log line, shown only when the label does not show
// that text yet; the buttons follow on every refresh.
void ShowState(const char* label, const char* logLine) {
    // The label is compared first, so a refresh that finds the same state again adds no log line.
    // The refresh button sets 正在刷新... beforehand, so clicking it logs the state once more.
    if (ServiceStateLabel() != label) {
        SetStateLabel(label);
        AppendToLog(logLine);
    }
}

void SetStatePicture(bool running) {
    HWND picture = GetDlgItem(Page(), IDC_SVC_PICTURE);
    // A new bitmap is loaded on each call. BM_SETIMAGE returns the previous one, which is deleted
    // unless it is the same handle, so repeated refreshes do not leave bitmaps behind.
    auto image = static_cast<HBITMAP>(LoadImageA(GetModuleHandleA(nullptr),
                                                 MAKEINTRESOURCEA(running ? IDB_STATE_RUNNING : IDB_STATE_STOPPED),
                                                 IMAGE_BITMAP, 0, 0, 0));
    auto old = reinterpret_cast<HBITMAP>(SendMessageA(picture, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(image)));
    if (old != nullptr && old != image) DeleteObject(old);
    // The picture is disabled whenever the service is not running.
    EnableWindow(picture, running ? TRUE : FALSE);
}

// Stops the refresh timer and the buttons that an operation would change.
void BeginServiceOperation(const char* label, const char* logLine) {
    SetStateLabel(label);
    AppendToLog(logLine);
    SetServiceTimer(false);
    EnableStartStop(false, false);
}

// Runs the server with its switch and waits for it (at most 10 s) so that
// what it did is there to read afterwards. False when it could not start.
bool RunServerSwitch(const char* serverSwitch) {
    HANDLE process = nullptr;
    bool started = RunProgram(ProgramDirectory() + "\\Varne.exe", serverSwitch, &process);
    // The result says only whether the program started, not how it ended. WaitForProcessPumping
    // closes the handle.
    if (started) WaitForProcessPumping(process, 10000);
    return started;
}

// Install and remove are both enabled here, whatever happened. RefreshServiceStatus later narrows
// them to the one that fits the state it finds.
void FinishServiceSwitch(bool started, const char* sentText) {
    if (started) {
        ShowMessage(sentText, kInformationBox, kProductTitle);
    } else {
        ShowOsError();
    }
    SetServiceTimer(true);
    EnableInstallRemove(true, true);
    ProcessPendingMessages();
}

void InstallServerService() {
    EnableInstallRemove(false, false);
    BeginServiceOperation("正在安装...", "\r\n正在安装服务...");
    // Handles pending messages, so the new label and the disabled buttons appear before the wait
    // of up to 10 s.
    ProcessPendingMessages();
    bool started = RunServerSwitch("/install");
    FinishServiceSwitch(started, "服务安装指令已经成功发送。");
    // After the install, the log is replaced by the service's description from its registry key.
    // It is empty when that key has none.
    ShowServiceDescriptionInLog();
}

void UninstallServerService() {
    EnableInstallRemove(false, false);
    BeginServiceOperation("正在卸载...", "\r\n正在卸载服务...");
    ProcessPendingMessages();
    bool started = RunServerSwitch("/remove");
    FinishServiceSwitch(started, "服务卸载指令已经成功发送。");
    // After a removal the log is emptied instead.
    SetControlText(Page(), IDC_SVC_LOG, "");
}

INT_PTR OnServicePageInit(HWND page) {
    ApplyPixelLayout(page);
    ResetLinksOnMouseUp(GetDlgItem(page, IDC_SVC_PRODUCT_LABEL), false);
    return TRUE;
}

INT_PTR OnServicePageCommand(int id, int code) {
    // Only clicks are handled; any other button notification is answered FALSE.
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_SVC_START:
        StartServerService();
        return TRUE;
    case IDC_SVC_STOP:
        StopServerService();
        return TRUE;
    case IDC_SVC_INSTALL:
        InstallServerService();
        return TRUE;
    case IDC_SVC_UNINSTALL:
        UninstallServerService();
        return TRUE;
    case IDC_SVC_REFRESH:
        // Setting this label first makes ShowState see a change, so the state that is found writes
        // its log line again.
        SetStateLabel("正在刷新...");
        RefreshServiceStatus();
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace

std::string ServiceStateLabel() {
    return ControlText(Page(), IDC_SVC_STATE);
}

void ShowServiceDescriptionInLog() {
    SetControlText(Page(), IDC_SVC_LOG, ReadServiceDescription());
}

void RefreshServiceStatus() {
    // Each test asks the service control manager again. Any state other than running resets the
    // picture and the tray icon. A pending state such as starting then matches none of the
    // branches below, so the label and buttons keep their old settings.
    if (QueryServiceState() != SERVICE_RUNNING) {
        SetStatePicture(false);
        SetTrayIcon(kTrayStopped);
    }
    // Running: only stop is enabled, and both install and remove are off.
    if (QueryServiceState() == SERVICE_RUNNING) {
        ShowState("正在运行", "\r\nVarne 正在运行");
        EnableStartStop(false, true);
        EnableInstallRemove(false, false);
        SetStatePicture(true);
        SetTrayIcon(kTrayRunning);
    }
    // Stopped: start and remove are enabled, and install is not.
    if (QueryServiceState() == SERVICE_STOPPED) {
        ShowState("已经停止", "\r\nVarne 服务已停止");
        EnableStartStop(true, false);
        EnableInstallRemove(false, true);
    }
    // 0 means the manager or the service could not be opened, which is shown as not installed:
    // only install is enabled.
    if (QueryServiceState() == 0) {
        ShowState("找不到服务", "\r\nVarne 服务未安装");
        EnableStartStop(false, false);
        EnableInstallRemove(true, false);
    }
}

void StartServerService() {
    // Unlike the other operations, this neither stops the refresh timer nor disables the buttons.
    // The outcome is judged only by the state read once after a one-second pause.
    SetStateLabel("正在启动...");
    AppendToLog("\r\n正在启动服务...");
    ScmStartService();
    Sleep(1000);
    if (QueryServiceState() == SERVICE_RUNNING) {
        SetStateLabel("正在运行");
        AppendToLog("\r\nVarne 正在运行");
    } else {
        SetStateLabel("启动失败...");
        AppendToLog("\r\n服务启动失败！");
    }
}

void StopServerService() {
    BeginServiceOperation("正在停止...", "\r\n正在停止服务...");
    // The service ends its worker and reports itself stopped; only then are
    // the server's processes that are left killed. A service process killed
    // before its report leaves the service manager with a service that
    // never stopped (or one that failed).
    RunSystemTool("sc.exe", "stop Varne", 10000);
    WaitForServiceToSettle(10000);
    // sc.exe is waited for up to 10 s, and the service for up to another 10 s; the kills are not
    // waited for. A second taskkill one second later reaches any Varne.exe still present then.
    RunSystemTool("taskkill.exe", "/im Varne.exe /f");
    Sleep(1000);
    RunSystemTool("taskkill.exe", "/im Varne.exe /f");
    // The timer restarts only after the kills, so the next refresh sees the state that results.
    SetServiceTimer(true);
}

// Turns every service control off, stops both timers, and shows kNoRights in the state label and
// in the status bar's part with index 1.
void EnterRestrictedMode() {
    EnableControl(Page(), IDC_SVC_REFRESH, false);
    EnableStartStop(false, false);
    EnableInstallRemove(false, false);
    KillTimer(MainWindow, IDT_SERVICE_REFRESH);
    KillTimer(MainWindow, IDT_STATE_PANE);
    SetStateLabel(kNoRights);
    SendMessageA(GetDlgItem(MainWindow, IDC_STATUS), SB_SETTEXTA, 1, reinterpret_cast<LPARAM>(kNoRights));
}

// PageCommonMessage gets every message first; only what it leaves reaches the switch.
INT_PTR CALLBACK ServicePageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnServicePageInit(page);
    case WM_COMMAND:
        return OnServicePageCommand(LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}
