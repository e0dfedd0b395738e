/*
 * Collects the reply body in memory and, once it would pass memoryLimit_, in a temporary file,
 * then hands it back in order through Replay.
 */
#include "fcgi_body_store.h"

#include <algorithm>
#include <vector>

FCGI_BodyStore::~FCGI_BodyStore() {
    if (InFile()) CloseTempFile(file_);
}

void FCGI_BodyStore::Append(const char* bytes, size_t n) {
    if (n == 0 || failed_) return;
    // If no file can be had, the bytes stay in memory past the limit, and each later append over
    // it tries again.
    if (!InFile() && memory_.size() + n > memoryLimit_) MoveToFile();
    if (!InFile())
        memory_.append(bytes, n);
    else if (!WriteTempFile(file_, bytes, n))
        failed_ = true;
    // The length is counted even when the write failed; Replay then returns false at once.
    length_ += n;
}

// Opens a temporary file, writes the bytes held so far into it and frees
// them. Without a usable file the bytes stay in memory.
bool FCGI_BodyStore::MoveToFile() {
    file_ = OpenTempFile();
    if (!InFile()) return false;
    if (!WriteTempFile(file_, memory_.data(), memory_.size())) {
        CloseTempFile(file_);
        file_ = nullptr;
        return false;
    }
    std::string().swap(memory_);
    return true;
}

bool FCGI_BodyStore::Replay(size_t pieceSize, const std::function<void(const char*, size_t)>& sink) const {
    if (failed_) return false;
    if (!InFile()) {
        for (size_t offset = 0; offset < memory_.size(); offset += pieceSize)
            sink(memory_.data() + offset, std::min(memory_.size() - offset, pieceSize));
        return true;
    }
    if (!RewindTempFile(file_)) return false;
    std::vector<char> piece(pieceSize);
    // The file is read back from its start for exactly length_ bytes.
    for (size_t left = length_; left > 0;) {
        size_t wanted = std::min(left, pieceSize);
        if (!ReadTempFile(file_, piece.data(), wanted)) return false;
        sink(piece.data(), wanted);
        left -= wanted;
    }
    return true;
}
