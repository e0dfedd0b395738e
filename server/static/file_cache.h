// Recently sent files kept in memory, so that a file asked for again is
// neither opened nor read. Each copy carries the stamp (size, times and
// attributes) the file had when it was read under an open handle, and serves
// only while the file on disk still has that stamp. Shared by every request
// thread; the bytes held are bounded.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <unordered_map>

#include "common/file_object.h"
#include "common/text.h"

struct FileStamp {
    int64_t size = 0;
    FILETIME lastWrite{};
    FILETIME creation{};
    DWORD attributes = INVALID_FILE_ATTRIBUTES;
};

bool SameStamp(const FileStamp& a, const FileStamp& b);

// The stamp of the file or directory at path; false when it cannot be
// reached (GetLastError tells why).
bool ReadPathStamp(const Text& path, FileStamp& stamp);

// The last-write time as the reply's validators use it (UTC, whole seconds).
DateTime LastWriteOf(const FileStamp& stamp);

struct CachedFile {
    FileStamp stamp;
    Bytes content;
};
using CachedFileRef = std::shared_ptr<const CachedFile>;

// Reads the whole of an open file and the stamp of its handle. None when a
// read fails or comes up short, or when the stamp changed during the read.
CachedFileRef ReadWholeFile(FileObject& file);

class FileCache {
public:
    FileCache(int64_t largestFile, int64_t capacity, size_t maxEntries);
    FileCache(const FileCache&) = delete;
    FileCache& operator=(const FileCache&) = delete;

    // Whether a file of this size may be kept (empty files never are).
    bool Admits(int64_t size) const { return size > 0 && size <= largestFile_; }
    // The copy of the file at path when its stamp is the file's stamp now.
    CachedFileRef Find(const Text& path, const FileStamp& now);
    // Keeps the copy in place of any older one, forgetting the least recently
    // used copies while the bytes or the entries would exceed their bounds.
    void Store(const Text& path, const CachedFileRef& file);
    int64_t HeldBytes();
    size_t Entries();

private:
    struct Entry {
        CachedFileRef file;
        std::atomic<uint64_t> lastUse{0};
    };
    void EvictOneLocked();

    const int64_t largestFile_;
    const int64_t capacity_;
    const size_t maxEntries_;
    SRWLOCK lock_ = SRWLOCK_INIT;
    std::unordered_map<Text, Entry> entries_;
    int64_t held_ = 0;
    std::atomic<uint64_t> clock_{0};
};

// The worker's cache of sent files.
FileCache& SentFileCache();
