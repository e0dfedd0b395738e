/*
 * Defines the program-wide values and record lists declared in gui_globals.h, plus two helpers:
 * one finds the executable's folder once, the other looks up a control on a page that may not
 * exist yet.
 */
#include "gui_globals.h"

#include "gui_text.h"

const char kProductTitle[] = "Varne个人网站服务器";
std::string VersionText;
std::string VersionTag;
std::string ConfigPath;

HWND MainWindow = nullptr;
HWND Pages[kPageCount] = {};

std::vector<SiteEntry> SiteEntries;
std::vector<HandlerEntry> HandlerEntries;
std::vector<MimeTypeEntry> MimeTypeEntries;
std::vector<PluginRecord> PluginRecords;

const std::string& ProgramDirectory() {
    // Computed on the first call and kept for the run.
    static const std::string directory = [] {
        char path[MAX_PATH * 2] = {};
        DWORD length = GetModuleFileNameA(nullptr, path, sizeof path);
        std::string text(path, length);
        size_t slash = LastBackslash(text);
        return slash == std::string::npos ? std::string() : text.substr(0, slash);
    }();
    return directory;
}

HWND PageControl(PageIndex page, int id) {
    // Null when the page has not been created or is gone.
    return Pages[page] ? GetDlgItem(Pages[page], id) : nullptr;
}

void InitGuiGlobals() {
    SiteEntries.clear();
    HandlerEntries.clear();
    MimeTypeEntries.clear();
    PluginRecords.clear();
}

void FreeGuiGlobals() {
    // Assigning an empty vector also gives up the storage, which clear() keeps.
    SiteEntries = {};
    HandlerEntries = {};
    MimeTypeEntries = {};
    PluginRecords = {};
}
