/*
 * Shows one plug-in's name, version, author and description in a modeless window.
 * OpenPluginInfoWindow passes the record's address as the creation parameter, and
 * CreateDialogParam delivers WM_INITDIALOG before it returns, so the record is read only while the
 * caller still holds it, and its texts are copied into the controls.
 */
#include "plugin_info_window.h"

#include "gui_ids.h"
#include "gui_shared.h"
#include "page_windows.h"

namespace {

INT_PTR OnPluginInfoCreated(HWND window, const PluginRecord& plugin) {
    SetUpPageWindow(window, IDC_PLUGINFO_PICTURE, 301, 192);
    SetControlText(window, IDC_PLUGINFO_NAME, plugin.name);
    FillHashInControl(window, IDC_PLUGINFO_VERSION, plugin.version);
    FillHashInControl(window, IDC_PLUGINFO_AUTHOR, plugin.author);
    SetControlText(window, IDC_PLUGINFO_DESCRIPTION, plugin.description);
    // The focus goes to 确定(&O): given to the description, the dialog would
    // select its whole text.
    SetFocus(GetDlgItem(window, IDC_PLUGINFO_OK));
    // FALSE because the focus was set by hand above.
    return FALSE;
}

INT_PTR OnPluginInfoCommand(HWND window, int id, int code) {
    if (code != BN_CLICKED || (id != IDC_PLUGINFO_OK && id != IDCANCEL)) return FALSE;
    // Being modeless, the window is destroyed here rather than ended with EndDialog.
    DestroyWindow(window);
    return TRUE;
}

INT_PTR CALLBACK PluginInfoProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
    case WM_INITDIALOG:
        return OnPluginInfoCreated(window, *reinterpret_cast<const PluginRecord*>(lParam));
    case WM_COMMAND:
        return OnPluginInfoCommand(window, LOWORD(wParam), HIWORD(wParam));
    default:
        return FALSE;
    }
}

}  // namespace

void OpenPluginInfoWindow(const PluginRecord& plugin) {
    OpenPageWindow(IDD_PLUGIN_INFO, PluginInfoProc, reinterpret_cast<LPARAM>(&plugin));
}
