// The reply body as it arrives from the application: in memory up to a
// limit, beyond it in a temporary file that is deleted when it is closed. The
// whole body must be known before its header goes out, since the
// Content-Length sent must equal the bytes relayed.
#pragma once
#include <cstddef>
#include <functional>
#include <string>

#include "fcgi_temp_file.h"

constexpr size_t BodyMemoryLimit = 1 << 20;

class FCGI_BodyStore {
public:
    explicit FCGI_BodyStore(size_t memoryLimit = BodyMemoryLimit) : memoryLimit_(memoryLimit) {}
    ~FCGI_BodyStore();
    FCGI_BodyStore(const FCGI_BodyStore&) = delete;
    FCGI_BodyStore& operator=(const FCGI_BodyStore&) = delete;

    void Append(const char* bytes, size_t n);
    size_t Length() const { return length_; }
    bool InFile() const { return file_ != nullptr; }
    // True when the temporary file failed after it took bytes: the body is lost.
    bool Failed() const { return failed_; }
    // Hands the bytes over in order, in pieces of at most pieceSize bytes.
    // False when the temporary file could not be read back to its end.
    bool Replay(size_t pieceSize, const std::function<void(const char*, size_t)>& sink) const;

private:
    bool MoveToFile();

    size_t memoryLimit_;
    std::string memory_;
    TempFile file_ = nullptr;
    size_t length_ = 0;
    bool failed_ = false;
};
