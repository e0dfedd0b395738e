#include "site_files.h"

#include "folder_dialog.h"
#include "gui_globals.h"
#include "gui_shared.h"

namespace {

const char kSection[] = "VirtualHost";
const char kBadSiteName[] =
    "网站名称不能包含 \\ / : * ? \" < > | 等字符，不能以“.”开头，也不能是 CON、NUL、COM1 等设备名。";

bool WriteSiteKey(const std::string& path, const char* key, const std::string& value) {
    // WritePrivateProfileStringA returns nonzero on success and creates the file when it is
    // absent.
    return WritePrivateProfileStringA(kSection, key, value.c_str(), path.c_str()) != FALSE;
}

}  // namespace

std::string HostsFolder() {
    return ProgramDirectory() + "\\Hosts\\";
}

std::string SiteFilePath(const std::string& name) {
    return HostsFolder() + name + ".ini";
}

bool FileExists(const std::string& path) {
    // Any failure of the attribute query counts as absent, not only a missing file.
    return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool WriteSiteFile(const std::string& path, const SiteValues& values) {
    bool written = WriteSiteKey(path, "host", values.host);
    // The write comes before &&, so it runs even after an earlier failure; written && ... would
    // skip it.
    written = WriteSiteKey(path, "doc_root", values.docRoot) && written;
    written = WriteSiteKey(path, "default_pages", values.defaultPages) && written;
    written = WriteSiteKey(path, "run_level", values.allowPlugins ? "exec" : "static") && written;
    // Nothing of the file may wait in the profile cache.
    WritePrivateProfileStringA(nullptr, nullptr, nullptr, path.c_str());
    return written;
}

bool CreateSiteFile(const std::string& path, const SiteValues& values) {
    // Deletes the path after any failed write, so this is for files that are new; an existing site
    // goes through WriteSiteFile directly.
    if (WriteSiteFile(path, values)) return true;
    DeleteFileA(path.c_str());
    return false;
}

std::string ChooseSiteFolder(HWND owner) {
    return BrowseForFolder(owner, "请选择一个目录作为网站的主目录。", ProgramDirectory());
}

void ShowBadSiteNameBox(HWND owner, const std::string& title) {
    ShowMessage(kBadSiteName, kErrorBox, title, owner);
}
