/*
 * Caches single profile values per file, section and key, and serves each one only while the
 * file's last-write time and size match those seen when it was read. Lookups take the shared lock.
 * A miss reads through ReadIniValue and stores the result under the exclusive lock. A changed
 * stamp drops every value kept for that file.
 */
#include "plugin-host/site_setting_cache.h"

#include <windows.h>

#include <map>
#include <utility>

#include "common/code_page.h"
#include "common/ini_file.h"
#include "static/slim_lock_hold.h"

namespace {

struct FileStamp {
    FILETIME lastWrite = {};
    DWORD sizeHigh = 0;
    DWORD sizeLow = 0;

    // Stamps are equal only when the write time and both size halves match, so an edit that keeps
    // the size still differs by its time.
    bool operator==(const FileStamp& other) const {
        return CompareFileTime(&lastWrite, &other.lastWrite) == 0 && sizeHigh == other.sizeHigh &&
               sizeLow == other.sizeLow;
    }
};

struct CachedFile {
    FileStamp stamp;
    std::map<std::pair<Text, Text>, Text> values;  // by section and key
};

SRWLOCK g_cacheLock = SRWLOCK_INIT;
std::map<Text, CachedFile> g_cachedFiles;

bool StampOf(const Text& file, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ToWide(file).c_str(), GetFileExInfoStandard, &data)) return false;
    stamp.lastWrite = data.ftLastWriteTime;
    stamp.sizeHigh = data.nFileSizeHigh;
    stamp.sizeLow = data.nFileSizeLow;
    return true;
}

bool FindCached(const Text& file, const FileStamp& stamp, const std::pair<Text, Text>& name, Text& value) {
    SharedHold hold(g_cacheLock);
    auto cached = g_cachedFiles.find(file);
    if (cached == g_cachedFiles.end() || !(cached->second.stamp == stamp)) return false;
    auto found = cached->second.values.find(name);
    if (found == cached->second.values.end()) return false;
    value = found->second;
    return true;
}

void Keep(const Text& file, const FileStamp& stamp, const std::pair<Text, Text>& name, const Text& value) {
    ExclusiveHold hold(g_cacheLock);
    CachedFile& cached = g_cachedFiles[file];
    // A new stamp empties the file's map first, so values read from an older copy of the file
    // never mix with newer ones.
    if (!(cached.stamp == stamp)) {
        cached.stamp = stamp;
        cached.values.clear();
    }
    cached.values[name] = value;
}

}  // namespace

Text ReadSiteSetting(const Text& file, const Text& section, const Text& key) {
    const std::pair<Text, Text> name(section, key);
    FileStamp before;
    // A file whose attributes cannot be read is never cached; each call then reads it directly.
    if (!StampOf(file, before)) return ReadIniValue(file, section, key, Text());
    Text value;
    if (FindCached(file, before, name, value)) return value;
    value = ReadIniValue(file, section, key, Text());
    // A file that changed while it was read is read again next time.
    FileStamp after;
    if (StampOf(file, after) && after == before) Keep(file, before, name, value);
    return value;
}
