#include "config/config_tables.h"

#include <windows.h>

#include "common/file_object.h"
#include "common/ini_file.h"
#include "common/program.h"
#include "process/error_log.h"
#include "process/globals.h"

MimeTable g_mimeTypes;
std::vector<VirtualHostEntry> g_virtualHosts;
std::vector<HandlerEntry> g_handlers;

namespace {

// Read-only, hidden, system or archive: an entry with none of them is passed over.
constexpr DWORD kSiteFileAttributeMask = 0x27;

Text UpToNul(const Bytes& line) { return line.substr(0, line.find('\0')); }

Bytes ReadWholeFile(const Text& path) {
    FileObject file;
    if (file.Open(path, kOpenRead, kShareReadWrite) == INVALID_HANDLE_VALUE) return Bytes();
    Bytes bytes = file.Read(file.GetSize());
    file.Close();
    return bytes;
}

// Reads one site file; false with the reason logged when a required key is empty.
bool ReadSiteFile(const Text& path, const Text& name, VirtualHostEntry& entry) {
    const Text section = "VirtualHost";
    entry.filePath = path;
    entry.host = ReadIniValue(path, section, "host", "");
    if (entry.host.empty()) {
        WriteErrorLog("Error while loading vhost: " + name + ", invalid host.");
        return false;
    }
    entry.docRoot = ReadIniValue(path, section, "doc_root", "");
    if (entry.docRoot.empty()) {
        WriteErrorLog("Error while loading vhost: " + name + ", invalid doc_root.");
        return false;
    }
    entry.defaultPages = ReadIniValue(path, section, "default_pages", "");
    if (entry.defaultPages.empty()) {
        WriteErrorLog("Error while loading vhost: " + name + ", invalid default_pages.");
        return false;
    }
    entry.runLevel = ReadIniValue(path, section, "run_level", "static");
    return true;
}

}  // namespace

void LoadMimeTypesFrom(const Text& mimeFile) {
    std::vector<Bytes> lines = SplitBytes(ReadWholeFile(mimeFile), "\r\n");
    if (lines.empty()) return;
    if (UpToNul(lines[0]) != "[MimeTypes]") {
        WriteErrorLog("[ Core ] Error loading mime types.\r\n");
        return;
    }
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<Text> pieces = SplitText(UpToNul(lines[i]), "=");
        if (pieces.size() == 2) g_mimeTypes.push_back({pieces[0], pieces[1]});
    }
}

void LoadVirtualHostsFrom(const Text& hostsFolder) {
    WIN32_FIND_DATAA found;
    HANDLE search = FindFirstFileA((hostsFolder + "*.ini").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & kSiteFileAttributeMask) == 0) continue;
        VirtualHostEntry entry;
        if (ReadSiteFile(hostsFolder + found.cFileName, found.cFileName, entry)) g_virtualHosts.push_back(entry);
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void LoadHandlersFrom(const Text& settingsFile) {
    Text extensions = ReadIniValue(settingsFile, "Handler", "reg_ext", "");
    for (const Text& extension : SplitText(extensions, ",")) {
        Text plugin = ReadIniValue(settingsFile, "Handler", extension, "");
        if (plugin.empty()) {
            WriteErrorLog("[ Core ] Error while loading handler: " + extension);
            continue;
        }
        g_handlers.push_back({extension, plugin});
    }
}

void LoadMimeTypes() { LoadMimeTypesFrom(ProgramDirectory() + "\\Config\\MimeTypes.ini"); }

void LoadVirtualHosts() { LoadVirtualHostsFrom(ProgramDirectory() + "\\Hosts\\"); }

void LoadHandlers() { LoadHandlersFrom(g_settingsPath); }
