/*
 * Fills the server's global tables of MIME types, virtual hosts and extension handlers. The
 * sources are files under the program directory and the settings file. Each file or entry that
 * cannot be used is logged. Every loader appends to its table, so calling one twice adds duplicate
 * entries.
 */
#include "config/config_tables.h"

#include <windows.h>

#include "common/file_object.h"
#include "common/program.h"
#include "config/config_files.h"
#include "process/error_log.h"
#include "process/globals.h"

MimeTable g_mimeTypes;
std::vector<VirtualHostEntry> g_virtualHosts;
std::vector<HandlerEntry> g_handlers;

namespace {

// Read-only, hidden, system or archive: an entry with none of them is passed over.
constexpr DWORD kSiteFileAttributeMask = 0x27;

Bytes ReadWholeFile(const Text& path) {
    FileObject file;
    // A file that cannot be opened reads as empty, which ReadMimeTypeLines accepts with no entries
    // and no log line.
    if (file.Open(path, kOpenRead, kShareReadWrite) == INVALID_HANDLE_VALUE) return Bytes();
    Bytes bytes = file.Read(file.GetSize());
    file.Close();
    return bytes;
}

}  // namespace

void LoadMimeTypesFrom(const Text& mimeFile) {
    if (!ReadMimeTypeLines(ReadWholeFile(mimeFile), g_mimeTypes))
        WriteErrorLog("[ Core ] Error loading mime types.\r\n");
}

void LoadVirtualHostsFrom(const Text& hostsFolder) {
    WIN32_FIND_DATAA found;
    // hostsFolder must end with a backslash, because the pattern and each file name are joined to
    // it directly.
    HANDLE search = FindFirstFileA((hostsFolder + "*.ini").c_str(), &found);
    // A missing folder or no matching file loads nothing and logs nothing.
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        if ((found.dwFileAttributes & kSiteFileAttributeMask) == 0) continue;
        VirtualHostEntry entry;
        Text invalidKey = ReadSiteFile(hostsFolder + found.cFileName, entry);
        // Only complete entries are kept; an incomplete one is logged with the first empty key,
        // for example "invalid doc_root.".
        if (invalidKey.empty())
            g_virtualHosts.push_back(entry);
        else
            WriteErrorLog("Error while loading vhost: " + Text(found.cFileName) + ", invalid " + invalidKey + ".");
    } while (FindNextFileA(search, &found));
    FindClose(search);
}

void LoadHandlersFrom(const Text& settingsFile) {
    std::vector<Text> unnamed;
    for (const HandlerEntry& handler : ReadHandlerEntries(settingsFile, unnamed)) g_handlers.push_back(handler);
    // Valid handlers are added before any bad extension is logged.
    for (const Text& extension : unnamed) WriteErrorLog("[ Core ] Error while loading handler: " + extension);
}

void LoadMimeTypes() { LoadMimeTypesFrom(ProgramDirectory() + "\\Config\\MimeTypes.ini"); }

void LoadVirtualHosts() { LoadVirtualHostsFrom(ProgramDirectory() + "\\Hosts\\"); }

// g_settingsPath must already hold the settings file's path when this runs.
void LoadHandlers() { LoadHandlersFrom(g_settingsPath); }
