#include "fcgi_body_store.h"

#include <algorithm>
#include <vector>

FCGI_BodyStore::~FCGI_BodyStore() {
    if (InFile()) CloseHandle(file_);
}

void FCGI_BodyStore::Append(const char* bytes, size_t n) {
    if (n == 0 || failed_) return;
    if (!InFile() && memory_.size() + n > memoryLimit_) MoveToFile();
    if (!InFile())
        memory_.append(bytes, n);
    else if (!WriteToFile(bytes, n))
        failed_ = true;
    length_ += n;
}

// Opens a temporary file, writes the bytes held so far into it and frees
// them. Without a usable file the bytes stay in memory.
bool FCGI_BodyStore::MoveToFile() {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD folderLength = GetTempPathA(sizeof folder, folder);
    if (folderLength == 0 || folderLength > MAX_PATH || !GetTempFileNameA(folder, "vfc", 0, name)) return false;
    file_ = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                        FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (!InFile()) {
        DeleteFileA(name);
        return false;
    }
    if (!WriteToFile(memory_.data(), memory_.size())) {
        CloseHandle(file_);
        file_ = INVALID_HANDLE_VALUE;
        return false;
    }
    std::string().swap(memory_);
    return true;
}

bool FCGI_BodyStore::WriteToFile(const char* bytes, size_t n) {
    while (n > 0) {
        DWORD written = 0;
        DWORD piece = static_cast<DWORD>(std::min<size_t>(n, 1 << 20));
        if (!WriteFile(file_, bytes, piece, &written, nullptr) || written == 0) return false;
        bytes += written;
        n -= written;
    }
    return true;
}

bool FCGI_BodyStore::Replay(size_t pieceSize, const std::function<void(const char*, size_t)>& sink) const {
    if (failed_) return false;
    if (!InFile()) {
        for (size_t offset = 0; offset < memory_.size(); offset += pieceSize)
            sink(memory_.data() + offset, std::min(memory_.size() - offset, pieceSize));
        return true;
    }
    if (SetFilePointer(file_, 0, nullptr, FILE_BEGIN) == INVALID_SET_FILE_POINTER) return false;
    std::vector<char> piece(pieceSize);
    for (size_t left = length_; left > 0;) {
        DWORD got = 0;
        DWORD wanted = static_cast<DWORD>(std::min(left, pieceSize));
        if (!ReadFile(file_, piece.data(), wanted, &got, nullptr) || got != wanted) return false;
        sink(piece.data(), got);
        left -= got;
    }
    return true;
}
