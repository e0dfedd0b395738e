// The folder dialog that the site editor and the new-site wizard share.
#ifndef VARNE_GUI_FOLDER_DIALOG_H
#define VARNE_GUI_FOLDER_DIALOG_H

#include <windows.h>

#include <string>

// Lets the user pick a folder, starting on the start folder and showing the
// selected folder's path as status text. The empty text when cancelled.
std::string BrowseForFolder(HWND owner, const std::string& title, const std::string& startFolder);

#endif
