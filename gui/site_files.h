// The site files in Hosts\ of the program directory, as the editor and the
// wizard write them: section VirtualHost with host, doc_root, default_pages
// and run_level, in that order.
#ifndef VARNE_GUI_SITE_FILES_H
#define VARNE_GUI_SITE_FILES_H

#include <windows.h>

#include <string>

struct SiteValues {
    std::string host, docRoot, defaultPages;
    bool allowPlugins;
};

// Program directory + "\Hosts\", the folder of the site files.
std::string HostsFolder();

// HostsFolder() + name + ".ini".
std::string SiteFilePath(const std::string& name);

bool FileExists(const std::string& path);

// Writes the four keys, each write attempted; true when all succeeded.
bool WriteSiteFile(const std::string& path, const SiteValues& values);

// Writes a site file that did not exist before; when any write failed the
// file is removed again, so no half-filled site is left for the server.
bool CreateSiteFile(const std::string& path, const SiteValues& values);

// The folder dialog on the program directory for a site's main folder;
// the empty text when cancelled.
std::string ChooseSiteFolder(HWND owner);

// The box that refuses a name unfit for a file name, owned by the window.
void ShowBadSiteNameBox(HWND owner, const std::string& title);

#endif
