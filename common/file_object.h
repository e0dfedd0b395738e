// A thin wrapper around one open file, with an optional mapping and one
// mapped view. The object does not own its handle: only Close releases it.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/date_time.h"
#include "common/text.h"

// A file time as calendar fields, whole seconds.
DateTime DateTimeFromFileTime(const FILETIME& time);
// A file time as one number of 100 ns ticks.
uint64_t FileTimeTicks(const FILETIME& time);
// The system clock now, in the ticks of a file time.
uint64_t FileTimeTicksNow();

enum OpenMode {
    kOpenRead = 1,              // read; the file must exist
    kOpenWrite = 2,             // write; the file must exist
    kOpenReadWrite = 3,         // read and write; the file must exist
    kOpenCreateEmpty = 4,       // read and write; emptied or created
    kOpenAppendCreate = 5,      // write; contents kept, created when missing
    kOpenReadWriteCreate = 6,   // read and write; contents kept, created when missing
};

enum ShareMode {
    kShareReadWrite = 1,
    kShareWrite = 2,
    kShareRead = 3,
    kShareNone = 4,
};

enum SeekOrigin { kSeekBegin = 1, kSeekEnd = 2, kSeekCurrent = 3 };

class FileObject {
public:
    HANDLE Open(const Text& path, int mode = kOpenReadWrite, int share = kShareReadWrite, int backup = 0);
    void SetHandle(HANDLE handle) { handle_ = handle; }
    HANDLE Handle() const { return handle_; }
    bool IsOpen() const { return handle_ != nullptr && handle_ != INVALID_HANDLE_VALUE; }

    HANDLE CreateMapping(DWORD protect, DWORD maxHigh, DWORD maxLow, const Text& name);
    void* MapView(DWORD access, DWORD offsetHigh, DWORD offsetLow, SIZE_T count);
    char* GetCursor() const { return cursor_; }
    char* AdvanceCursor(int64_t count) { return cursor_ += count; }
    int64_t GetCounter() const { return counter_; }
    int64_t AddCounter(int64_t amount) { return counter_ += amount; }
    bool UnmapView();
    bool Close();

    int64_t GetPosition();
    bool SeekToEnd();
    int64_t GetSize() const { return size_; }
    Bytes Read(int64_t count);
    // Writes every byte; true when all were written and there was at least one.
    bool Write(const Bytes& bytes);
    int64_t Seek(int origin, int64_t offset);
    bool WriteLine(const Text& text);
    // Appends one whole line (text and CR LF) at the end of the file, also
    // when other threads and processes append to the same file at once.
    bool AppendLine(const Text& text);
    DateTime LastWriteTime();

private:
    char* view_ = nullptr;
    char* cursor_ = nullptr;
    HANDLE mapping_ = nullptr;
    int64_t counter_ = 0;
    HANDLE handle_ = nullptr;
    int64_t size_ = 0;
};
