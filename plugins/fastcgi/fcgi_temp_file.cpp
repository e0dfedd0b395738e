/*
 * Wraps the Windows file calls behind the temporary reply-body file. The file gets a unique name
 * in the system temp folder, is opened for this process alone and is marked for deletion when its
 * handle closes. It is written in pieces, rewound and read back.
 */
#include "fcgi_temp_file.h"

#include <windows.h>

#include <algorithm>

TempFile OpenTempFile() {
    char folder[MAX_PATH + 1], name[MAX_PATH + 1];
    DWORD folderLength = GetTempPathA(sizeof folder, folder);
    // GetTempPathA returns the size it needs when the buffer is too small, so a result above
    // MAX_PATH is a failure just like 0; with a unique value of 0, GetTempFileNameA picks the name
    // and creates the empty file.
    if (folderLength == 0 || folderLength > MAX_PATH || !GetTempFileNameA(folder, "vfc", 0, name)) return nullptr;
    HANDLE file = CreateFileA(name, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        // GetTempFileNameA already created the file under that name, so it is removed here when it
        // cannot be reopened.
        DeleteFileA(name);
        return nullptr;
    }
    return file;
}

bool WriteTempFile(TempFile file, const char* bytes, size_t n) {
    while (n > 0) {
        DWORD written = 0;
        // Each piece is capped at 1 MiB so its count fits WriteFile's DWORD, and a write that
        // reports zero bytes returns false instead of looping forever.
        DWORD piece = static_cast<DWORD>(std::min<size_t>(n, 1 << 20));
        if (!WriteFile(file, bytes, piece, &written, nullptr) || written == 0) return false;
        bytes += written;
        n -= written;
    }
    return true;
}

bool RewindTempFile(TempFile file) { return SetFilePointer(file, 0, nullptr, FILE_BEGIN) != INVALID_SET_FILE_POINTER; }

bool ReadTempFile(TempFile file, char* bytes, size_t n) {
    DWORD got = 0;
    // A short read, including reaching end of file, counts as failure.
    return ReadFile(file, bytes, static_cast<DWORD>(n), &got, nullptr) && got == n;
}

void CloseTempFile(TempFile file) { CloseHandle(file); }
