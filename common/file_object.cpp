/*
 * Wraps the platform's file calls for one open file. Open fills the handle and caches the size,
 * which Read uses for its rest-of-file case and MapView for bounding an offset. CreateMapping must
 * come before MapView, and the view sets the cursor that GetCursor and AdvanceCursor move.
 * AppendLine pairs a process-wide mutex with a one-byte file lock so that appenders taking the
 * same lock write whole lines one at a time.
 */
#include "common/file_object.h"

#include <algorithm>
#include <mutex>

#include "common/code_page.h"

namespace {

// kOpenReadWrite, kOpenCreateEmpty, kOpenReadWriteCreate and any unknown mode get both read and
// write access.
DWORD AccessOf(int mode) {
    switch (mode) {
        case kOpenRead: return GENERIC_READ;
        case kOpenWrite:
        case kOpenAppendCreate: return GENERIC_WRITE;
        default: return GENERIC_READ | GENERIC_WRITE;
    }
}

// Modes 1 to 3 and unknown values require an existing file; only kOpenCreateEmpty truncates.
DWORD DispositionOf(int mode) {
    switch (mode) {
        case kOpenCreateEmpty: return CREATE_ALWAYS;
        case kOpenAppendCreate:
        case kOpenReadWriteCreate: return OPEN_ALWAYS;
        default: return OPEN_EXISTING;
    }
}

// kShareReadWrite and any unknown value share both reading and writing.
DWORD ShareOf(int share) {
    switch (share) {
        case kShareWrite: return FILE_SHARE_WRITE;
        case kShareRead: return FILE_SHARE_READ;
        case kShareNone: return 0;
        default: return FILE_SHARE_READ | FILE_SHARE_WRITE;
    }
}

// Lines appended by the threads of this process are serialised here; other
// processes are kept out by a byte-range lock far beyond any real data.
std::mutex g_appendLock;
constexpr DWORD kAppendLockOffsetHigh = 0x7FFFFFFF;

}  // namespace

HANDLE FileObject::Open(const Text& path, int mode, int share, int backup) {
    // Backup semantics are asked for only when backup is exactly 1; otherwise the open hints
    // sequential reading.
    DWORD flags = backup == 1 ? FILE_FLAG_BACKUP_SEMANTICS : FILE_FLAG_SEQUENTIAL_SCAN;
    handle_ = CreateFileW(ToWide(path).c_str(), AccessOf(mode), ShareOf(share), nullptr, DispositionOf(mode),
                          FILE_ATTRIBUTE_NORMAL | flags, nullptr);
    LARGE_INTEGER size;
    // The size is read once here; later writes do not change size_, and a failed open leaves its
    // earlier value.
    if (handle_ != INVALID_HANDLE_VALUE && GetFileSizeEx(handle_, &size)) size_ = size.QuadPart;
    return handle_;
}

HANDLE FileObject::CreateMapping(DWORD protect, DWORD maxHigh, DWORD maxLow, const Text& name) {
    mapping_ = CreateFileMappingW(handle_, nullptr, protect, maxHigh, maxLow,
                                  name.empty() ? nullptr : ToWide(name).c_str());
    return mapping_;
}

void* FileObject::MapView(DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T count) {
    if (size_ < static_cast<int64_t>(static_cast<int32_t>(offsetLow))) offsetLow = static_cast<DWORD>(size_);
    view_ = static_cast<char*>(MapViewOfFile(mapping_, access, offsetHigh, offsetLow, count));
    cursor_ = view_;
    return view_;
}

bool FileObject::UnmapView() { return UnmapViewOfFile(view_) != 0; }

bool FileObject::Close() {
    bool fileClosed = CloseHandle(handle_) != 0;
    if (mapping_ != nullptr && CloseHandle(mapping_)) mapping_ = nullptr;
    // handle_ is reset only when both the file and any mapping closed, so a failed close leaves
    // the handles in place.
    if (fileClosed && mapping_ == nullptr) handle_ = nullptr;
    return fileClosed && mapping_ == nullptr;
}

int64_t FileObject::Seek(int origin, int64_t offset) {
    DWORD method = origin == kSeekEnd ? FILE_END : origin == kSeekCurrent ? FILE_CURRENT : FILE_BEGIN;
    LARGE_INTEGER distance, position;
    distance.QuadPart = offset;
    // A failed move gives 0, the same as a position at the start.
    if (!SetFilePointerEx(handle_, distance, &position, method)) return 0;
    return position.QuadPart;
}

int64_t FileObject::GetPosition() { return Seek(kSeekCurrent, 0); }

bool FileObject::SeekToEnd() {
    Seek(kSeekEnd, 0);
    return true;
}

Bytes FileObject::Read(int64_t count) {
    // A count of 0 means everything from the current position to the size cached at Open; size 100
    // at position 40 reads 60 bytes.
    if (count == 0) count = size_ - GetPosition();
    if (count <= 0) return Bytes();
    Bytes bytes(static_cast<size_t>(static_cast<DWORD>(count)), '\0');
    DWORD read = 0;
    if (!ReadFile(handle_, bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr)) read = 0;
    bytes.resize(read);
    return bytes;
}

bool FileObject::Write(const Bytes& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        // Pieces of at most 2^30 bytes keep each length within a DWORD; a short write continues
        // from where it stopped.
        DWORD piece = static_cast<DWORD>(std::min<size_t>(bytes.size() - done, 1u << 30));
        DWORD written = 0;
        if (!WriteFile(handle_, bytes.data() + done, piece, &written, nullptr) || written == 0) return false;
        done += written;
    }
    // An empty array writes nothing and gives false.
    return done > 0;
}

bool FileObject::WriteLine(const Text& text) { return Write(text + "\r\n"); }

bool FileObject::AppendLine(const Text& text) {
    if (!IsOpen()) return false;
    std::lock_guard<std::mutex> guard(g_appendLock);
    OVERLAPPED range = {};
    range.OffsetHigh = kAppendLockOffsetHigh;
    // If the file lock cannot be taken the line is still written, guarded only by the mutex.
    bool locked = LockFileEx(handle_, LOCKFILE_EXCLUSIVE_LOCK, 0, 1, 0, &range) != 0;
    SeekToEnd();
    bool written = WriteLine(text);
    if (locked) UnlockFileEx(handle_, 0, 1, 0, &range);
    return written;
}

DateTime DateTimeFromFileTime(const FILETIME& time) {
    SYSTEMTIME t = {};
    FileTimeToSystemTime(&time, &t);
    return DateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}

uint64_t FileTimeTicks(const FILETIME& time) {
    return (static_cast<uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

uint64_t FileTimeTicksNow() {
    FILETIME now = {};
    GetSystemTimeAsFileTime(&now);
    return FileTimeTicks(now);
}

DateTime FileObject::LastWriteTime() {
    FILETIME written = {};
    GetFileTime(handle_, nullptr, nullptr, &written);
    return DateTimeFromFileTime(written);
}
