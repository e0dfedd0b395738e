// The 设置 page: the server's global settings in Config\Varne.ini. The page
// reads them once at start-up; 应用 checks a few values against their limits,
// writes all thirteen and offers to restart the service, which reads them
// only when its worker starts.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "pages.h"

#include <cstdlib>
#include <string>

namespace {

// The values as the page read them at start-up.
struct GuiSettings {
    int port = 0;
    int workerThreads = 0;
    int connections = 0;
    bool writeAccessLog = false;
    bool enableGzip = false;
    int gzipCompressLevel = 0;
    int gatewayTimeout = 0;
    bool debug = false;
    int buffer = 0;
    int maxConn = 0;
    std::string serverAdmin;
    int keepAlive = 0;
    bool directoryListing = false;
};

// Filled only by ReadGuiSettings. 应用 writes from the controls, never from these values.
GuiSettings settings;

const char kRestartQuestion[] =
    "成功应用了最新设置。\r\n如果需要立即生效，你需要重新启动服务。\r\n现在就想重新启动服务，并生效设置吗？";
const char kNoRightsWarning[] =
    "Varne个人网站服务器 所需要的权限不足，因此只能保存设置。\r\n请手动重新启动服务，或给予 Varne个人网站服务器 足够权限。";
const char kStopTimedOut[] = "Varne个人网站服务器 监测到服务未能在规定时间内停止。\r\n建议你手动查看服务状态。";
const char kStartTimedOut[] =
    "Varne个人网站服务器 监测到服务未能在规定时间内正常运行。\r\n建议你手动查看服务状态，或检查配置是否正确。";
const char kPortRange[] = "端口数应该在 1-65534 之间。";
const char kWorkerThreadsRange[] = "工作线程数应该在 1-500 之间。";
// 30 passes of 500 ms give up to 15 s for each label that WaitForStateLabel waits for.
const int kWaitPasses = 30;
const DWORD kWaitStep = 500;

// A limit of an edit box: when the box's number breaks it, a warning box
// and the replacement text. The checks run in the table's order, each
// reading the box again.
struct RangeCheck {
    int id;
    // The table's captureless lambdas convert to this plain function pointer.
    bool (*breaks)(int value);
    const char* message;
    const char* replacement;
};

// The engine accepts 1 to 500 worker threads; any other number makes the
// worker end at once, and the service with it.
const RangeCheck kRangeChecks[] = {
    {IDC_SET_CONCURRENTS, [](int v) { return v > 30000; }, "并发连接数不应该超过 30000。", "30000"},
    {IDC_SET_STREAM_BUFFER, [](int v) { return v > 81920; }, "流缓冲不应该超过 81920。", "40960"},
    {IDC_SET_MAX_CONN, [](int v) { return v > 30000; }, "最大连接数不应该超过 30000。", "30000"},
    {IDC_SET_KATO, [](int v) { return v < 1000 && v != 0; },
     "启用超时时间则设置不可小于 1000 毫秒，若超时时间为 0 则关闭超时功能。", "5000"},
    {IDC_SET_PORT, [](int v) { return v >= 65535; }, kPortRange, "65534"},
    {IDC_SET_PORT, [](int v) { return v <= 0; }, kPortRange, "1"},
    {IDC_SET_WORKER_THREADS, [](int v) { return v > 500; }, kWorkerThreadsRange, "500"},
    {IDC_SET_WORKER_THREADS, [](int v) { return v < 1; }, kWorkerThreadsRange, "1"},
};

enum ValueSource { kEditBox, kCheckBox };

// One key of Varne.ini and the control its value comes from. A kCheckBox value is written as True
// or False.
struct SettingWrite {
    const char* section;
    const char* key;
    ValueSource source;
    int id;
};

// The thirteen keys in writing order. A failed write stops at its entry, and the keys before it
// stay written.
const SettingWrite kWrites[] = {
    {"Listen", "Port", kEditBox, IDC_SET_PORT},
    {"Performance", "WorkerThreads", kEditBox, IDC_SET_WORKER_THREADS},
    {"Performance", "Connections", kEditBox, IDC_SET_CONCURRENTS},
    {"Performance", "KeepAlive", kEditBox, IDC_SET_KATO},
    {"Settings", "WriteAccessLog", kCheckBox, IDC_SET_WRITE_ACCESS_LOG},
    {"Settings", "EnableGZIP", kCheckBox, IDC_SET_ENABLE_GZIP},
    {"Settings", "GZIPCompressLevel", kEditBox, IDC_SET_GZIP_LEVEL},
    {"Settings", "GatewayTimeout", kEditBox, IDC_SET_GATEWAY_TIMEOUT},
    {"Settings", "Debug", kCheckBox, IDC_SET_DEVELOPMENT},
    {"Performance", "Buffer", kEditBox, IDC_SET_STREAM_BUFFER},
    {"Settings", "ServerAdmin", kEditBox, IDC_SET_SERVER_ADMIN},
    {"Performance", "MaxConn", kEditBox, IDC_SET_MAX_CONN},
    {"Settings", "DirectoryListing", kCheckBox, IDC_SET_DIRECTORY_LISTING},
};

HWND Page() {
    return Pages[kSettingsPage];
}

std::string ReadSetting(const char* section, const char* key, const char* fallback) {
    return ReadIniText(section, key, fallback, ConfigPath);
}

// atoi gives 0 for text that is not a number and stops at the first non-digit, so "8x" reads as 8.
int ReadIntSetting(const char* section, const char* key, const char* fallback) {
    return atoi(ReadSetting(section, key, fallback).c_str());
}

// Only TRUE, in any letter case, counts as true, and any other text is false. A missing key is
// judged by its fallback.
bool ReadBoolSetting(const char* section, const char* key, const char* fallback) {
    return lstrcmpiA(ReadSetting(section, key, fallback).c_str(), "TRUE") == 0;
}

// Each value falls back to the default given here, for example port 80 and 8 worker threads.
void ReadGuiSettings() {
    settings.port = ReadIntSetting("Listen", "Port", "80");
    settings.workerThreads = ReadIntSetting("Performance", "WorkerThreads", "8");
    settings.connections = ReadIntSetting("Performance", "Connections", "10240");
    settings.writeAccessLog = ReadBoolSetting("Settings", "WriteAccessLog", "True");
    settings.enableGzip = ReadBoolSetting("Settings", "EnableGZIP", "True");
    settings.gzipCompressLevel = ReadIntSetting("Settings", "GZIPCompressLevel", "3");
    settings.gatewayTimeout = ReadIntSetting("Settings", "GatewayTimeout", "30000");
    settings.debug = ReadBoolSetting("Settings", "Debug", "True");
    settings.buffer = ReadIntSetting("Performance", "Buffer", "40960");
    settings.maxConn = ReadIntSetting("Performance", "MaxConn", "1024");
    settings.serverAdmin = ReadSetting("Settings", "ServerAdmin", "webmaster@localhost");
    settings.keepAlive = ReadIntSetting("Performance", "KeepAlive", "60000");
    settings.directoryListing = ReadBoolSetting("Settings", "DirectoryListing", "True");
}

void ShowNumber(int id, int value) {
    SetControlText(Page(), id, std::to_string(value));
}

void ShowCheck(int id, bool ticked) {
    SendDlgItemMessageA(Page(), id, BM_SETCHECK, ticked ? BST_CHECKED : BST_UNCHECKED, 0);
}

void FillSettingsControls() {
    ShowNumber(IDC_SET_WORKER_THREADS, settings.workerThreads);
    ShowNumber(IDC_SET_CONCURRENTS, settings.connections);
    ShowNumber(IDC_SET_STREAM_BUFFER, settings.buffer);
    ShowNumber(IDC_SET_PORT, settings.port);
    ShowCheck(IDC_SET_DEVELOPMENT, settings.debug);
    ShowCheck(IDC_SET_WRITE_ACCESS_LOG, settings.writeAccessLog);
    ShowCheck(IDC_SET_ENABLE_GZIP, settings.enableGzip);
    ShowCheck(IDC_SET_DIRECTORY_LISTING, settings.directoryListing);
    ShowNumber(IDC_SET_GZIP_LEVEL, settings.gzipCompressLevel);
    SetControlText(Page(), IDC_SET_SERVER_ADMIN, settings.serverAdmin);
    ShowNumber(IDC_SET_GATEWAY_TIMEOUT, settings.gatewayTimeout);
    ShowNumber(IDC_SET_MAX_CONN, settings.maxConn);
    ShowNumber(IDC_SET_KATO, settings.keepAlive);
}

void CheckRanges() {
    for (const RangeCheck& check : kRangeChecks) {
        // Each box is read again, so a later row sees an earlier row's replacement. An empty port
        // box reads as 0, passes the 65535 row, breaks the v <= 0 row and becomes 1. An empty
        // keep-alive box also reads as 0 but passes, because 0 turns the timeout off; 999 becomes
        // 5000.
        if (!check.breaks(atoi(ControlText(Page(), check.id).c_str()))) continue;
        ShowMessage(check.message, kWarningBox, "警告");
        SetControlText(Page(), check.id, check.replacement);
    }
}

std::string ValueToWrite(const SettingWrite& write) {
    if (write.source == kCheckBox) {
        // These two texts read back as true and false through ReadBoolSetting's case-insensitive
        // TRUE test.
        return SendDlgItemMessageA(Page(), write.id, BM_GETCHECK, 0, 0) == BST_CHECKED ? "True" : "False";
    }
    // Edit boxes are written as typed. The GZIP level, gateway timeout and server admin have no
    // row in kRangeChecks and reach the file as they stand.
    return ControlText(Page(), write.id);
}

// False after the first write that fails; the OS error box names the file.
bool WriteSettings() {
    for (const SettingWrite& write : kWrites) {
        if (!WriteIniText(write.section, write.key, ValueToWrite(write), ConfigPath)) return false;
    }
    return true;
}

// Waits in steps of half a second, the window working meanwhile, until the
// service state label shows the text; after the last pass the box.
void WaitForStateLabel(const char* label, const char* timeoutText, const char* timeoutTitle) {
    // The label is tested before each pass. When it already shows the text, no wait happens;
    // otherwise up to 30 waits of 500 ms run before the box. Nothing in the loop sets the label;
    // it can change only through the messages dispatched while waiting.
    for (int pass = 0; ServiceStateLabel() != label; ++pass) {
        if (pass == kWaitPasses) {
            ShowMessage(timeoutText, kWarningBox, timeoutTitle);
            return;
        }
        WaitPumping(kWaitStep);
        ProcessPendingMessages();
    }
}

void RestartService() {
    // This is the text that EnterRestrictedMode writes on the service page. Without rights over
    // the service, only the saved settings remain.
    if (ServiceStateLabel() == "没有权限") {
        ShowMessage(kNoRightsWarning, kErrorBox, "权限警告");
        return;
    }
    // The stopped label has to come from RefreshServiceStatus. StartServerService sets 正在运行 itself
    // when the service runs after its one-second pause.
    StopServerService();
    WaitForStateLabel("已经停止", kStopTimedOut, "停止失败");
    StartServerService();
    WaitForStateLabel("正在运行", kStartTimedOut, "启动失败");
    // This box appears after both waits, whether or not either of them ended with its timeout box.
    ShowMessage("最新设置已经生效。", kInformationBox, kProductTitle);
}

void ApplySettings() {
    // Range corrections are made in the boxes first, so the corrected values are the ones written.
    CheckRanges();
    if (!WriteSettings()) return;
    // The service is restarted only on a Yes.
    if (ShowMessage(kRestartQuestion, kQuestionBox, kProductTitle) != kAnswerYes) return;
    RestartService();
}

INT_PTR OnSettingsPageInit(HWND page) {
    ApplyPixelLayout(page);
    return TRUE;
}

INT_PTR OnSettingsPageCommand(int id, int code) {
    if (id != IDC_SET_APPLY || code != BN_CLICKED) return FALSE;
    ApplySettings();
    return TRUE;
}

}  // namespace

// The page shows the file's values as of this call.
void LoadSettingsPage() {
    ReadGuiSettings();
    FillSettingsControls();
}

void WaitPumping(DWORD milliseconds) {
    // The unsigned subtraction keeps the elapsed time right across GetTickCount's wraparound after
    // about 49.7 days. Sleep(1) between message passes keeps the loop from spinning.
    DWORD start = GetTickCount();
    while (GetTickCount() - start < milliseconds) {
        Sleep(1);
        ProcessPendingMessages();
    }
}

INT_PTR CALLBACK SettingsPageProc(HWND page, UINT message, WPARAM wParam, LPARAM lParam) {
    INT_PTR result = FALSE;
    if (PageCommonMessage(page, message, wParam, lParam, result)) return result;
    switch (message) {
    case WM_INITDIALOG:
        return OnSettingsPageInit(page);
    case WM_COMMAND:
        return OnSettingsPageCommand(LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}
