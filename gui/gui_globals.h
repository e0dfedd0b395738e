// Program-wide values and record lists of the management program, set at
// start-up and read by every window and page.
#ifndef VARNE_GUI_GLOBALS_H
#define VARNE_GUI_GLOBALS_H

#include <windows.h>

#include <string>
#include <vector>

extern const char kProductTitle[];      // "Varne个人网站服务器"
extern std::string VersionText;         // "0.3.1"
extern std::string VersionTag;          // "Varne/0.3.1"
extern std::string ConfigPath;          // program directory + "\Config\Varne.ini"

// The folder of the program's own executable, without a trailing backslash.
const std::string& ProgramDirectory();

// The main window and its pages, once they exist (null before and after).
extern HWND MainWindow;
enum PageIndex { kServicePage, kSettingsPage, kSitesPage, kMappingsPage, kPluginsPage, kUpdatePage, kPageCount };
extern HWND Pages[kPageCount];
HWND PageControl(PageIndex page, int id);

// One record per listed site, handler mapping, MIME type and plug-in; each
// page fills and clears its own list.
struct SiteEntry {
    std::string name, path, host, docRoot, defaultPages, runLevel;
};
struct HandlerEntry {
    std::string extension, plugin;
};
struct MimeTypeEntry {
    std::string extension, type;
};
struct PluginRecord {
    std::string name, version, author, description, fileName;
};
extern std::vector<SiteEntry> SiteEntries;
extern std::vector<HandlerEntry> HandlerEntries;
extern std::vector<MimeTypeEntry> MimeTypeEntries;
extern std::vector<PluginRecord> PluginRecords;

void InitGuiGlobals();
void FreeGuiGlobals();

#endif
