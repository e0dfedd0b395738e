// AFX_VARNE_NEWSITE_WIZARD: one window whose parts (welcome page, step
// frame with five step pages, finish page) are shown and hidden by a state
// machine of seven states; the last one saves the new site file.
#include "dialog_layout.h"
#include "gui_globals.h"
#include "gui_ids.h"
#include "gui_shared.h"
#include "gui_text.h"
#include "pages.h"
#include "site_files.h"
#include "site_windows.h"

namespace {

const char kWizardClass[] = "AFX_VARNE_NEWSITE_WIZARD";
const char kTitle[] = "新建网站向导";
const char kNextCaption[] = "下一步(&N) >";
const char kFinishCaption[] = "完成(&F)";
// The step pages are placed at this y inside the frame, below its header; PaintFrameBackground
// ends the white header strip 2 pixels above it.
const int kStepTop = 59;
const int kStepCount = 5;
// The states are 0 for the welcome page, 1 to 5 for the step page with index state - 1, and 6
// (kStepCount + 1) for the finish page.
const int kFinishState = 6;

// part is the control id that the created step dialog is given, and dialog its template; title and
// note go into the frame's header when the step is shown.
struct StepPage {
    int part, dialog;
    const char* title;
    const char* note;
    int input;              // 0: none to check
    const char* emptyText;  // the box when the input is empty
};

// The order is relied on elsewhere: InputText(0) to InputText(3) and wizard.steps[2], [3] and [4]
// pick name, host, folder, pages and plugins by position.
const StepPage kSteps[kStepCount] = {
    {IDC_WIZ_STEP_NAME, IDD_WIZARD_STEP_NAME, "键入站点名称", "站点名称方便您区别多个网站。", IDC_WIZ_NAME,
     "站点名字不能为空！"},
    {IDC_WIZ_STEP_HOST, IDD_WIZARD_STEP_HOST, "键入站点域名", "域名/主机头是网站的基本组成要素。", IDC_WIZ_HOST,
     "站点域名不能为空！"},
    {IDC_WIZ_STEP_FOLDER, IDD_WIZARD_STEP_FOLDER, "选择主目录", "网站主目录是您放置网站文件的目录。", IDC_WIZ_FOLDER,
     "网站主目录不能为空！"},
    {IDC_WIZ_STEP_PAGES, IDD_WIZARD_STEP_PAGES, "默认页面", "请输入您网站的默认页面。", IDC_WIZ_PAGES,
     "默认页面不能为空！"},
    {IDC_WIZ_STEP_PLUGINS, IDD_WIZARD_STEP_PLUGINS, "允许插件", "请选择该网站是否允许插件的执行。", 0, nullptr},
};

struct WizardParts {
    HWND window, welcome, frame, finish;
    HWND steps[kStepCount];
};

// One wizard at a time (it is modal): its windows and its state, 0 to 6.
WizardParts wizard = {};
int wizardState = 0;

// The navigation buttons belong to the wizard window itself, not to any of its parts.
HWND Button(int id) {
    return GetDlgItem(wizard.window, id);
}

// Only meaningful for steps whose input id is non-zero; the plugins step has no text box.
std::string InputText(int step) {
    return ControlText(wizard.steps[step], kSteps[step].input);
}

bool PluginsAllowed() {
    return IsDlgButtonChecked(wizard.steps[4], IDC_WIZ_PLUGINS) == BST_CHECKED;
}

// The welcome and finish pages and the frame's header strip are white; the
// frame itself (below its header) and the step pages are not.
bool IsOnWhite(HWND control) {
    int id = GetDlgCtrlID(control);
    if (id == IDC_WIZ_WELCOME || id == IDC_WIZ_FINISH) return true;
    // Parts are tested by their own id first, because a step page's parent is the frame and the
    // parent test below would make it white.
    if (id == IDC_WIZ_FRAME || (id >= IDC_WIZ_STEP_NAME && id <= IDC_WIZ_STEP_PLUGINS)) return false;
    // A control inside a part is judged by that part: a label on the name step has parent
    // IDC_WIZ_STEP_NAME, so it keeps the dialog colour, while one in the frame's header has parent
    // IDC_WIZ_FRAME and turns white.
    int part = GetDlgCtrlID(GetParent(control));
    return part == IDC_WIZ_WELCOME || part == IDC_WIZ_FINISH || part == IDC_WIZ_FRAME;
}

INT_PTR WhiteBackground(HDC context) {
    SetBkColor(context, RGB(255, 255, 255));
    // A stock brush, so nothing has to be freed after painting.
    return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
}

// The frame: its header strip white above the separator, the rest as a dialog.
BOOL PaintFrameBackground(HWND frame, HDC context) {
    RECT client;
    GetClientRect(frame, &client);
    // The whole client area gets the dialog face first, then only the header is painted white over
    // it.
    FillRect(context, &client, GetSysColorBrush(COLOR_BTNFACE));
    RECT header = {0, 0, client.right, kStepTop - 2};
    FillRect(context, &header, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
    return TRUE;
}

// One procedure serves every part, so each part behaves the same way and the wizard window does
// all the real work.
INT_PTR CALLBACK WizardPartProc(HWND part, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        ApplyPixelLayout(part);
        return FALSE;
    case WM_COMMAND:
        // Buttons inside parts, such as the folder step's browse button, reach OnWizardCommand
        // only through this forwarding.
        SendMessageA(wizard.window, WM_COMMAND, wParam, lParam);
        return TRUE;
    case WM_ERASEBKGND:
        if (GetDlgCtrlID(part) != IDC_WIZ_FRAME) return FALSE;
        // A dialog procedure reports a message's own result through DWLP_MSGRESULT; TRUE there
        // tells the system the background is already erased.
        SetWindowLongPtrA(part, DWLP_MSGRESULT, PaintFrameBackground(part, reinterpret_cast<HDC>(wParam)));
        return TRUE;
    case WM_CTLCOLORDLG:
    case WM_CTLCOLORSTATIC:
        // FALSE leaves the control with the dialog's normal colours.
        return IsOnWhite(reinterpret_cast<HWND>(lParam)) ? WhiteBackground(reinterpret_cast<HDC>(wParam)) : FALSE;
    default:
        return FALSE;
    }
}

HWND CreatePart(HWND parent, int dialog, int id, int top) {
    HWND part = CreateDialogParamA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(dialog), parent, WizardPartProc, 0);
    // The id is what lets IsOnWhite and WizardPartProc tell the parts apart through GetDlgCtrlID.
    SetWindowLongPtrA(part, GWLP_ID, id);
    SetWindowPos(part, nullptr, 0, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    return part;
}

void SetPicture(HWND part, int control, int bitmap) {
    HANDLE picture = LoadImageA(GetModuleHandleA(nullptr), MAKEINTRESOURCEA(bitmap), IMAGE_BITMAP, 0, 0, 0);
    SendDlgItemMessageA(part, control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

void CreateParts(HWND window) {
    wizard.window = window;
    wizard.welcome = CreatePart(window, IDD_WIZARD_WELCOME, IDC_WIZ_WELCOME, 0);
    wizard.frame = CreatePart(window, IDD_WIZARD_FRAME, IDC_WIZ_FRAME, 0);
    for (int i = 0; i < kStepCount; ++i) {
        // Step pages are children of the frame, so kStepTop is measured from the frame's top edge.
        wizard.steps[i] = CreatePart(wizard.frame, kSteps[i].dialog, kSteps[i].part, kStepTop);
    }
    wizard.finish = CreatePart(window, IDD_WIZARD_FINISH, IDC_WIZ_FINISH, 0);
    SetPicture(wizard.welcome, IDC_WIZ_WELCOME_PICTURE, IDB_WIZARD_WELCOME);
    SetPicture(wizard.finish, IDC_WIZ_FINISH_PICTURE, IDB_WIZARD_FINISH);
    SendDlgItemMessageA(wizard.frame, IDC_WIZ_HEADER_ICON, STM_SETICON,
                        reinterpret_cast<WPARAM>(LoadIconImage(IDI_WIZARD_HEADER, 48)), 0);
    // Defaults that the user may change: three default page names and plugins allowed.
    SetControlText(wizard.steps[3], IDC_WIZ_PAGES, "index.php,index.html,index.htm");
    CheckDlgButton(wizard.steps[4], IDC_WIZ_PLUGINS, BST_CHECKED);
    ShowWindow(wizard.welcome, SW_SHOW);
}

void FocusButton(int id) {
    // WM_NEXTDLGCTL with lParam TRUE takes the button's handle in wParam and moves the focus
    // through the dialog manager, so the default-button handling follows along.
    SendMessageA(wizard.window, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Button(id)), TRUE);
}

INT_PTR OnWizardCreated(HWND window) {
    ApplyPixelLayout(window);
    CreateParts(window);
    wizardState = 0;
    FillHashInControl(wizard.welcome, IDC_WIZ_WELCOME_TEXT, kProductTitle);
    FocusButton(IDC_WIZ_NEXT);
    // FALSE because the focus was already set by hand; TRUE would let the system move it to the
    // first tab stop.
    return FALSE;
}

void SetHeader(int step) {
    SetControlText(wizard.frame, IDC_WIZ_STEP_TITLE, kSteps[step].title);
    SetControlText(wizard.frame, IDC_WIZ_STEP_NOTE, kSteps[step].note);
}

void ShowBackButton(bool show) {
    EnableWindow(Button(IDC_WIZ_BACK), show ? TRUE : FALSE);
    ShowWindow(Button(IDC_WIZ_BACK), show ? SW_SHOW : SW_HIDE);
}

// Shows step page step and sets the state to step + 1; for example, ShowStepPage(0) leads to state
// 1.
void ShowStepPage(int step) {
    ShowWindow(wizard.welcome, SW_HIDE);
    // Without SWP_NOMOVE this also puts the frame at the window's top-left corner.
    SetWindowPos(wizard.frame, nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
    // Back is shown on every step page, including the first, since going back from state 1 returns
    // to the welcome page.
    ShowBackButton(true);
    for (int i = 0; i < kStepCount; ++i) {
        if (i == step) {
            SetWindowPos(wizard.steps[i], nullptr, 0, kStepTop, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_SHOWWINDOW);
        } else {
            ShowWindow(wizard.steps[i], SW_HIDE);
        }
    }
    SetHeader(step);
    wizardState = step + 1;
}

void ShowWelcomePage() {
    ShowWindow(wizard.welcome, SW_SHOW);
    ShowWindow(wizard.frame, SW_HIDE);
    for (HWND step : wizard.steps) ShowWindow(step, SW_HIDE);
    // 后退 is going away: 下一步 takes the focus and the default role.
    FocusButton(IDC_WIZ_NEXT);
    // Back is both disabled and hidden, so MoveBack is never asked to leave state 0.
    ShowBackButton(false);
    SetHeader(0);
    wizardState = 0;
}

std::string BuildWizardSummary() {
    // The texts are read live from the step controls, so edits made after going back appear in the
    // summary.
    return "名称: " + InputText(0) + "\r\n域名(主机头): " + InputText(1) + "\r\n主目录: " + InputText(2) +
           "\r\n默认页面: " + InputText(3) + "\r\n允许插件: " + (PluginsAllowed() ? "是" : "否") + "\r\n";
}

void ShowFinishPage() {
    SetControlText(wizard.finish, IDC_WIZ_SUMMARY, BuildWizardSummary());
    // HWND_TOP keeps the finish page above the frame, which stays shown underneath it.
    SetWindowPos(wizard.finish, HWND_TOP, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOMOVE | SWP_SHOWWINDOW);
    for (HWND step : wizard.steps) ShowWindow(step, SW_HIDE);
    SetControlText(wizard.window, IDC_WIZ_NEXT, kFinishCaption);
    wizardState = kFinishState;
}

// Back from the finish page returns to the plugins step (state 5) and gives the first button its
// 下一步 caption back.
void LeaveFinishPage() {
    SetControlText(wizard.window, IDC_WIZ_NEXT, kNextCaption);
    ShowWindow(wizard.welcome, SW_HIDE);
    ShowWindow(wizard.finish, SW_HIDE);
    ShowStepPage(kStepCount - 1);
}

// The step's input may go on: not blank, and for the name one that can be
// a file name. A refused input keeps the page after its box.
bool StepInputAccepted(int step) {
    // Steps with no input, here the plugins step, always pass.
    if (kSteps[step].input == 0) return true;
    std::string text = InputText(step);
    // Blank text such as "   " is refused, but the name check below gets the text untrimmed.
    if (TrimSpaces(text).empty()) {
        ShowMessage(kSteps[step].emptyText, kErrorBox, kTitle, wizard.window);
        return false;
    }
    if (kSteps[step].input == IDC_WIZ_NAME && !IsUsableSiteName(text)) {
        ShowBadSiteNameBox(wizard.window, kTitle);
        return false;
    }
    return true;
}

void SaveNewSite() {
    // The name only chooses the file path; the values hold host, folder, pages and the plugins
    // choice.
    SiteValues values = {InputText(1), InputText(2), InputText(3), PluginsAllowed()};
    // -1 means no row of its own, so any listed site with this host counts.
    if (HostUsedByOtherSite(values.host, -1)) {
        ShowMessage("该域名已经在其他配置文件中使用。请再确认一下。", kErrorBox, kTitle, wizard.window);
        // Each failure keeps the wizard open on the finish page, so the user can go back and
        // change the inputs.
        return;
    }
    std::string path = SiteFilePath(InputText(0));
    if (FileExists(path)) {
        ShowMessage("该网站已经存在，请再确认一下。", kErrorBox, kTitle, wizard.window);
        return;
    }
    if (!CreateSiteFile(path, values)) {
        ShowMessage("保存配置时发生了错误。\r\n请确保输入的信息中不包含非法字符或者管理器是否拥有权限。", kErrorBox,
                    kTitle, wizard.window);
        return;
    }
    ShowMessage("恭喜您，站点创建成功！\r\n重新启动服务后，配置就可以生效。", kInformationBox, kTitle, wizard.window);
    // Only a site file created without error closes the wizard, with IDOK.
    EndDialog(wizard.window, IDOK);
}

// For example, from state 3 (folder step) it checks step 2's input and then shows step 3, giving
// state 4; from state 5 the plugins step passes and the finish page follows.
void MoveForward() {
    if (wizardState == kFinishState) {
        SaveNewSite();
    } else if (wizardState == 0) {
        ShowStepPage(0);
    } else if (StepInputAccepted(wizardState - 1)) {
        if (wizardState == kStepCount) {
            ShowFinishPage();
        } else {
            ShowStepPage(wizardState);
        }
    }
}

// From state 3 this shows step 1 and so gives state 2; state 0 does nothing.
void MoveBack() {
    if (wizardState == kFinishState) {
        LeaveFinishPage();
    } else if (wizardState == 1) {
        ShowWelcomePage();
    } else if (wizardState > 1) {
        ShowStepPage(wizardState - 2);
    }
}

void RunNewSiteWizard(bool forward) {
    if (forward) {
        MoveForward();
    } else {
        MoveBack();
    }
}

void ConfirmCancelWizard() {
    if (ShowMessage("确定要取消向导吗？\r\n注意：您所做的更改不会被保存！", kQuestionBox, kTitle, wizard.window) ==
        kAnswerYes) {
        // Both IDCANCEL (Esc) and WM_CLOSE come through here, so closing always asks first.
        EndDialog(wizard.window, IDCANCEL);
    }
}

void BrowseIntoFolderBox() {
    std::string folder = ChooseSiteFolder(wizard.window);
    if (!folder.empty()) SetControlText(wizard.steps[2], IDC_WIZ_FOLDER, folder);
}

INT_PTR OnWizardCommand(int id, int code, HWND control) {
    if (code == BN_SETFOCUS) {
        // Whichever button takes the focus also takes the default role, so Enter presses it.
        TakeDefaultButtonRole(control);
        return TRUE;
    }
    if (code != BN_CLICKED) return FALSE;
    switch (id) {
    case IDC_WIZ_NEXT:
        RunNewSiteWizard(true);
        return TRUE;
    case IDC_WIZ_BACK:
        RunNewSiteWizard(false);
        return TRUE;
    case IDC_WIZ_BROWSE:
        BrowseIntoFolderBox();
        return TRUE;
    case IDC_WIZ_CANCEL:
    case IDCANCEL:
        ConfirmCancelWizard();
        return TRUE;
    default:
        return FALSE;
    }
}

INT_PTR CALLBACK WizardProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnWizardCreated(window);
    case WM_COMMAND:
        return OnWizardCommand(LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam));
    case WM_CLOSE:
        ConfirmCancelWizard();
        return TRUE;
    case WM_DESTROY:
        // Clears every stored handle of the closed wizard; wizardState is set again by
        // OnWizardCreated.
        wizard = {};
        return FALSE;
    default:
        return FALSE;
    }
}

}  // namespace

void OpenNewSiteWizard() {
    RegisterDialogClass(kWizardClass);
    // Modal: it returns only after EndDialog has been called with IDOK or IDCANCEL.
    DialogBoxParamA(GetModuleHandleA(nullptr), kWizardClass, MainWindow, WizardProc, 0);
}
