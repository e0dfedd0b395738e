/*
 * Parses configuration text into table entries without touching global state. It handles the MIME
 * file's lines, one site file's VirtualHost section and the Handler section's extension list.
 */
#include "config/config_files.h"

#include "common/ini_file.h"

namespace {

// Anything after an embedded NUL on a line is dropped.
Text UpToNul(const Bytes& line) { return line.substr(0, line.find('\0')); }

}  // namespace

bool ReadMimeTypeLines(const Bytes& file, MimeTable& table) {
    std::vector<Bytes> lines = SplitBytes(file, "\r\n");
    if (lines.empty()) return true;
    // The header must be the very first line and match exactly; a leading blank or a byte-order
    // mark rejects the whole file.
    if (UpToNul(lines[0]) != "[MimeTypes]") return false;
    for (size_t i = 1; i < lines.size(); ++i) {
        std::vector<Text> pieces = SplitText(UpToNul(lines[i]), "=");
        // A line such as "a=b=c" gives three pieces and is skipped.
        if (pieces.size() == 2) table.push_back({pieces[0], pieces[1]});
    }
    return true;
}

Text ReadSiteFile(const Text& path, VirtualHostEntry& entry) {
    const Text section = "VirtualHost";
    entry.filePath = path;
    // Values are read in order, and the first empty required one ends reading, so the later fields
    // of entry stay unset.
    entry.host = ReadIniValue(path, section, "host", "");
    if (entry.host.empty()) return "host";
    entry.docRoot = ReadIniValue(path, section, "doc_root", "");
    if (entry.docRoot.empty()) return "doc_root";
    entry.defaultPages = ReadIniValue(path, section, "default_pages", "");
    if (entry.defaultPages.empty()) return "default_pages";
    entry.runLevel = ReadIniValue(path, section, "run_level", "static");
    return Text();
}

std::vector<HandlerEntry> ReadHandlerEntries(const Text& settingsFile, std::vector<Text>& unnamed) {
    std::vector<HandlerEntry> handlers;
    Text extensions = ReadIniValue(settingsFile, "Handler", "reg_ext", "");
    for (const Text& extension : SplitText(extensions, ",")) {
        // Each extension is also the key, in the same Handler section, whose value names its
        // plug-in.
        Text plugin = ReadIniValue(settingsFile, "Handler", extension, "");
        if (plugin.empty())
            unnamed.push_back(extension);
        else
            handlers.push_back({extension, plugin});
    }
    return handlers;
}
