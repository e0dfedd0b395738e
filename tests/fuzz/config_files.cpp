// The readers of the configuration files: "\Config\MimeTypes.ini", the
// settings of "\Config\Varne.ini" (with its [Handler] mappings) and a site
// file. The input is the file's bytes, read as each of the three.
//
// Asserts: a MIME entry never holds a line end or a NUL, and the look-up
// gives a type from the table or one of the two fixed ones; the settings come
// out in range (the file-mapping size a whole positive multiple of the
// allocation granularity, the administrator within the value limit); a site
// is taken only with its host, document root and default pages, and each
// handler names its plug-in.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "common/ini_file.h"
#include "config/config_files.h"
#include "config/settings.h"
#include "fuzz_check.h"

namespace {

// One scratch file per process, holding the current input.
const std::string& ScratchFile() {
    static const std::string path = [] {
        char name[] = "/tmp/varne-fuzz-ini-XXXXXX";
        int fd = mkstemp(name);
        FUZZ_CHECK(fd >= 0);
        close(fd);
        return std::string(name);
    }();
    return path;
}

void WriteScratch(const std::string& bytes) {
    FILE* file = std::fopen(ScratchFile().c_str(), "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size());
    std::fclose(file);
}

void CheckMimeTypes(const std::string& bytes) {
    MimeTable table;
    bool read = ReadMimeTypeLines(bytes, table);
    if (!read) FUZZ_CHECK(table.empty());
    for (const MimeTypeEntry& entry : table) {
        for (const std::string* text : {&entry.extension, &entry.contentType}) {
            FUZZ_CHECK(text->find("\r\n") == std::string::npos);
            FUZZ_CHECK(text->find('\0') == std::string::npos);
        }
    }
    for (const std::string& name : {std::string("index.html"), std::string("a.b.PHP"), std::string("noext"),
                                    bytes.substr(0, 40)}) {
        const std::string type = LookupMimeType(table, FileExtension(name));
        bool known = type == "text/html" || type == "application/octet-stream";
        for (const MimeTypeEntry& entry : table) known = known || entry.contentType == type;
        FUZZ_CHECK(known);
    }
}

void CheckSettings() {
    const uint32_t granularity = 65536;
    ServerSettings settings;
    ReadEarlySettings(ScratchFile(), settings);
    ReadLateSettings(ScratchFile(), granularity, settings);
    FUZZ_CHECK(settings.FileMapping > 0 && settings.FileMapping % granularity == 0);
    FUZZ_CHECK(settings.ServerAdmin.size() <= 2 * static_cast<size_t>(kIniValueMax));

    std::vector<std::string> unnamed;
    for (const HandlerEntry& handler : ReadHandlerEntries(ScratchFile(), unnamed)) {
        FUZZ_CHECK(!handler.extension.empty());
        FUZZ_CHECK(!handler.pluginName.empty());
    }
}

void CheckSiteFile() {
    VirtualHostEntry entry;
    const std::string invalid = ReadSiteFile(ScratchFile(), entry);
    FUZZ_CHECK(invalid.empty() || invalid == "host" || invalid == "doc_root" || invalid == "default_pages");
    if (!invalid.empty()) return;
    FUZZ_CHECK(!entry.host.empty() && !entry.docRoot.empty() && !entry.defaultPages.empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckMimeTypes(bytes);
    WriteScratch(bytes);
    CheckSettings();
    CheckSiteFile();
    return 0;
}
