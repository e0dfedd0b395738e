/*
 * Keeps whole copies of small files in one path-keyed map under a slim reader/writer lock. Find
 * takes the lock shared and stamps entries from an atomic use clock, while Store takes it
 * exclusive and evicts least recently used entries until the byte and count bounds hold. A copy is
 * served only while the file's stamp on disk equals the stamp read from its handle when the copy
 * was made.
 */
#include "static/file_cache.h"

#include "common/code_page.h"
#include "static/slim_lock_hold.h"

namespace {

// Files up to 4 MB are kept, 64 MB and 4096 files at most in all.
constexpr int64_t kLargestCachedFile = 4 * 1048576;
constexpr int64_t kCacheCapacity = 64 * 1048576;
constexpr size_t kCacheEntries = 4096;

bool SameTime(const FILETIME& a, const FILETIME& b) {
    return a.dwLowDateTime == b.dwLowDateTime && a.dwHighDateTime == b.dwHighDateTime;
}

// The low half is unsigned, so it fills bits 0..31 without sign extension: high 1 and low 5 give
// 4294967301.
int64_t SizeOf(DWORD high, DWORD low) { return (static_cast<int64_t>(high) << 32) | low; }

bool ReadHandleStamp(HANDLE file, FileStamp& stamp) {
    BY_HANDLE_FILE_INFORMATION info;
    if (!GetFileInformationByHandle(file, &info)) return false;
    stamp.size = SizeOf(info.nFileSizeHigh, info.nFileSizeLow);
    stamp.lastWrite = info.ftLastWriteTime;
    stamp.creation = info.ftCreationTime;
    stamp.attributes = info.dwFileAttributes;
    return true;
}

}  // namespace

// Equal only when size, attributes and both times match exactly, so a rewrite that keeps the size
// but moves the write time is a miss.
bool SameStamp(const FileStamp& a, const FileStamp& b) {
    return a.size == b.size && a.attributes == b.attributes && SameTime(a.lastWrite, b.lastWrite) &&
           SameTime(a.creation, b.creation);
}

bool ReadPathStamp(const Text& path, FileStamp& stamp) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(ToWide(path).c_str(), GetFileExInfoStandard, &data)) return false;
    stamp.size = SizeOf(data.nFileSizeHigh, data.nFileSizeLow);
    stamp.lastWrite = data.ftLastWriteTime;
    stamp.creation = data.ftCreationTime;
    stamp.attributes = data.dwFileAttributes;
    return true;
}

DateTime LastWriteOf(const FileStamp& stamp) { return DateTimeFromFileTime(stamp.lastWrite); }

CachedFileRef ReadWholeFile(FileObject& file) {
    auto cached = std::make_shared<CachedFile>();
    if (!ReadHandleStamp(file.Handle(), cached->stamp) || cached->stamp.size != file.GetSize()) return nullptr;
    file.Seek(kSeekBegin, 0);
    cached->content = file.Read(file.GetSize());
    if (static_cast<int64_t>(cached->content.size()) != cached->stamp.size) return nullptr;
    // A writer that does not share (a program outside Windows' sharing
    // rules) changed the file while it was read: the bytes may be torn.
    FileStamp after;
    if (!ReadHandleStamp(file.Handle(), after) || !SameStamp(after, cached->stamp)) return nullptr;
    return cached;
}

FileCache::FileCache(int64_t largestFile, int64_t capacity, size_t maxEntries)
    : largestFile_(largestFile), capacity_(capacity), maxEntries_(maxEntries) {}

CachedFileRef FileCache::Find(const Text& path, const FileStamp& now) {
    SharedHold hold(lock_);
    auto found = entries_.find(path);
    if (found == entries_.end() || !SameStamp(found->second.file->stamp, now)) return nullptr;
    // Only the shared lock is held here, so the use time and the clock are written through atomics
    // and concurrent finds may interleave their increments.
    found->second.lastUse.store(++clock_);
    return found->second.file;
}

void FileCache::Store(const Text& path, const CachedFileRef& file) {
    const int64_t size = static_cast<int64_t>(file->content.size());
    // Checked before locking: a copy larger than the whole capacity is refused here, so the
    // eviction loop below can always make room.
    if (!Admits(size) || size > capacity_) return;
    ExclusiveHold hold(lock_);
    auto old = entries_.find(path);
    if (old != entries_.end()) {
        held_ -= static_cast<int64_t>(old->second.file->content.size());
        entries_.erase(old);
    }
    while (!entries_.empty() && (held_ + size > capacity_ || entries_.size() >= maxEntries_)) EvictOneLocked();
    Entry& entry = entries_[path];
    entry.file = file;
    entry.lastUse.store(++clock_);
    held_ += size;
}

void FileCache::EvictOneLocked() {
    // A linear scan for the smallest lastUse; it is reached only with entries_ non-empty and the
    // exclusive lock held.
    auto oldest = entries_.begin();
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.lastUse.load() < oldest->second.lastUse.load()) oldest = it;
    held_ -= static_cast<int64_t>(oldest->second.file->content.size());
    entries_.erase(oldest);
}

int64_t FileCache::HeldBytes() {
    SharedHold hold(lock_);
    return held_;
}

size_t FileCache::Entries() {
    SharedHold hold(lock_);
    return entries_.size();
}

FileCache& SentFileCache() {
    static FileCache cache(kLargestCachedFile, kCacheCapacity, kCacheEntries);
    return cache;
}
