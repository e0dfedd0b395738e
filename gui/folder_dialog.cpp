/*
 * Wraps the shell folder picker. BrowseForFolder stores the start folder in a file-level string,
 * because FolderDialogEvent is called back without access to it; on initialization the callback
 * selects that folder, and on each selection change it shows the selected path as status text.
 */
#include "folder_dialog.h"

#include <shlobj.h>

namespace {

// One slot for the whole program: the last call's start folder.
std::string keptStartFolder;

void ShowSelectedPath(HWND dialog, LPARAM item) {
    char path[MAX_PATH] = {};
    if (SHGetPathFromIDListA(reinterpret_cast<PCIDLIST_ABSOLUTE>(item), path)) {
        SendMessageA(dialog, BFFM_SETSTATUSTEXTA, 0, reinterpret_cast<LPARAM>(path));
    }
}

int CALLBACK FolderDialogEvent(HWND dialog, UINT message, LPARAM lParam, LPARAM) {
    switch (message) {
    case BFFM_INITIALIZED:
        // TRUE tells the dialog that lParam is a path string rather than an item list.
        SendMessageA(dialog, BFFM_SETSELECTIONA, TRUE, reinterpret_cast<LPARAM>(keptStartFolder.c_str()));
        break;
    case BFFM_SELCHANGED:
        ShowSelectedPath(dialog, lParam);
        break;
    }
    return 0;
}

}  // namespace

std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder) {
    keptStartFolder = startFolder;
    BROWSEINFOA info = {};
    info.hwndOwner = owner;
    info.lpszTitle = title.c_str();
    info.ulFlags = BIF_RETURNONLYFSDIRS | BIF_DONTGOBELOWDOMAIN | BIF_STATUSTEXT;
    info.lpfn = FolderDialogEvent;
    PIDLIST_ABSOLUTE item = SHBrowseForFolderA(&info);
    // Null when the user cancels.
    if (item == nullptr) return "";
    char path[MAX_PATH] = {};
    bool found = SHGetPathFromIDListA(item, path) != FALSE;
    // The item list belongs to the caller and must be freed with CoTaskMemFree.
    CoTaskMemFree(item);
    return found ? path : "";
}
