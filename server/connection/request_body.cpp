/*
 * Spools large request bodies to numbered files in the program's WebTemp folder and removes them
 * again. SpoolBody takes a record's file through open, append and rename under the record's lock.
 * Once a step fails it sets spoolFailed, and every later call for that record returns at once.
 * ReleaseSpoolFiles deletes both names of one record's file, and RemoveLeftoverTempFiles sweeps
 * older files whose names match the pattern.
 */
#include "connection/request_body.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "common/code_page.h"
#include "common/file_object.h"
#include "common/program.h"

namespace {

// Pre-incremented in NewSpoolNumber, so the first number is 1; the atomic increment keeps
// concurrent records apart.
std::atomic<int64_t> g_lastSpoolNumber{0};

// Null stands for no file in the record, and INVALID_HANDLE_VALUE is what a failed open returns;
// neither counts as open.
bool HasOpenFile(const ConnectionContext& context) {
    return context.spoolFile != nullptr && context.spoolFile != INVALID_HANDLE_VALUE;
}

bool OpenSpoolFile(ConnectionContext& context) {
    FileObject file;
    // On success the handle is kept in the record for later appends and is closed by
    // CompleteSpoolFile or CloseSpoolFile.
    HANDLE handle = file.Open(SpoolFilePath(context.spoolNumber, "Recving_"), kOpenCreateEmpty, kShareReadWrite);
    if (handle == INVALID_HANDLE_VALUE) return false;
    context.spoolFile = handle;
    return true;
}

bool AppendToSpoolFile(ConnectionContext& context, const Bytes& bytes) {
    // An empty piece, such as phase 0's, succeeds without touching the file.
    if (bytes.empty()) return true;
    FileObject file;
    file.SetHandle(context.spoolFile);
    file.SeekToEnd();
    return file.Write(bytes);
}

bool CompleteSpoolFile(ConnectionContext& context) {
    // The handle is closed before the rename, since the file is moved by name.
    CloseHandle(context.spoolFile);
    context.spoolFile = nullptr;
    std::wstring receiving = ToWide(SpoolFilePath(context.spoolNumber, "Recving_"));
    std::wstring done = ToWide(SpoolFilePath(context.spoolNumber, "Done_"));
    if (MoveFileExW(receiving.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    // If the rename fails, the partial Recving_ file is deleted and false is returned, so
    // SpoolBody marks the record failed.
    DeleteFileW(receiving.c_str());
    return false;
}

void CloseSpoolFile(ConnectionContext& context) {
    if (HasOpenFile(context)) CloseHandle(context.spoolFile);
    context.spoolFile = nullptr;
}

// A name that the server gives its own files in the temporary folder.
bool IsTempFileName(const std::wstring& name) {
    const std::wstring suffix = L".Varne";
    for (const wchar_t* prefix : {L"Recving_", L"Done_", L"Sending_"}) {
        const size_t start = std::char_traits<wchar_t>::length(prefix);
        // The length check requires at least one character between prefix and suffix, so number[0]
        // below is always valid.
        if (name.size() <= start + suffix.size() || name.compare(0, start, prefix) != 0 ||
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) != 0)
            continue;
        std::wstring number = name.substr(start, name.size() - start - suffix.size());
        if (number[0] == L'-') number.erase(0, 1);
        // For "Done_-12.Varne" the number "-12" loses its minus and "12" passes; "Done_-.Varne" is
        // left empty and fails.
        return !number.empty() && number.find_first_not_of(L"0123456789") == std::wstring::npos;
    }
    return false;
}

}  // namespace

int64_t NewSpoolNumber() { return ++g_lastSpoolNumber; }

Text TempFolder() { return ProgramDirectory() + "\\WebTemp"; }

Text SpoolFilePath(int64_t spoolNumber, const char* prefix) {
    return TempFolder() + "\\" + prefix + std::to_string(spoolNumber) + ".Varne";
}

Text SpoolFileNameForPlugins(int64_t spoolNumber) {
    return ReplaceText(ProgramDirectory(), "\\", "/") + "/WebTemp/Done_" + std::to_string(spoolNumber) + ".Varne";
}

void SpoolBody(ConnectionContext& context, int phase, const Bytes& bytes) {
    RecordLock hold(context);
    if (context.bodyKind != BodyInFile || context.spoolFailed) return;
    // Phase 2 with no open file has nothing to rename, so it fails; phases 0 and 1 open the file
    // here if needed.
    if (!HasOpenFile(context) && (phase == 2 || !OpenSpoolFile(context))) {
        context.spoolFailed = true;
        return;
    }
    bool done = phase == 2 ? CompleteSpoolFile(context) : AppendToSpoolFile(context, bytes);
    if (!done) {
        CloseSpoolFile(context);
        context.spoolFailed = true;
    }
}

void RemoveLeftoverTempFiles(uint64_t startedAt) {
    WIN32_FIND_DATAW found;
    const std::wstring wideFolder = ToWide(TempFolder()) + L"\\";
    HANDLE search = FindFirstFileW((wideFolder + L"*.Varne").c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return;
    do {
        const bool isFile = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
        // Only files last written before this worker started are deleted.
        const bool left = FileTimeTicks(found.ftLastWriteTime) < startedAt;
        if (isFile && left && IsTempFileName(found.cFileName)) DeleteFileW((wideFolder + found.cFileName).c_str());
    } while (FindNextFileW(search, &found));
    FindClose(search);
}

void ReleaseSpoolFiles(ConnectionContext& context) {
    RecordLock hold(context);
    // Returns only when the body is not spooled and no file is open.
    if (context.bodyKind != BodyInFile && !HasOpenFile(context)) return;
    CloseSpoolFile(context);
    DeleteFileW(ToWide(SpoolFilePath(context.spoolNumber, "Recving_")).c_str());
    DeleteFileW(ToWide(SpoolFilePath(context.spoolNumber, "Done_")).c_str());
}
