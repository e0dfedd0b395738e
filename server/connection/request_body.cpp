#include "connection/request_body.h"

#include <windows.h>

#include <atomic>
#include <string>

#include "common/code_page.h"
#include "common/file_object.h"
#include "common/program.h"

namespace {

std::atomic<int64_t> g_lastSpoolNumber{0};

bool HasOpenFile(const ConnectionContext& context) {
    return context.spoolFile != nullptr && context.spoolFile != INVALID_HANDLE_VALUE;
}

bool OpenSpoolFile(ConnectionContext& context) {
    FileObject file;
    HANDLE handle = file.Open(SpoolFilePath(context.spoolNumber, "Recving_"), kOpenCreateEmpty, kShareReadWrite);
    if (handle == INVALID_HANDLE_VALUE) return false;
    context.spoolFile = handle;
    return true;
}

bool AppendToSpoolFile(ConnectionContext& context, const Bytes& bytes) {
    if (bytes.empty()) return true;
    FileObject file;
    file.SetHandle(context.spoolFile);
    file.SeekToEnd();
    return file.Write(bytes);
}

bool CompleteSpoolFile(ConnectionContext& context) {
    CloseHandle(context.spoolFile);
    context.spoolFile = nullptr;
    std::wstring receiving = ToWide(SpoolFilePath(context.spoolNumber, "Recving_"));
    std::wstring done = ToWide(SpoolFilePath(context.spoolNumber, "Done_"));
    if (MoveFileExW(receiving.c_str(), done.c_str(), MOVEFILE_REPLACE_EXISTING)) return true;
    DeleteFileW(receiving.c_str());
    return false;
}

void CloseSpoolFile(ConnectionContext& context) {
    if (HasOpenFile(context)) CloseHandle(context.spoolFile);
    context.spoolFile = nullptr;
}

}  // namespace

int64_t NewSpoolNumber() { return ++g_lastSpoolNumber; }

Text SpoolFilePath(int64_t spoolNumber, const char* prefix) {
    return ProgramDirectory() + "\\WebTemp\\" + prefix + std::to_string(spoolNumber) + ".Varne";
}

Text SpoolFileNameForPlugins(int64_t spoolNumber) {
    return ReplaceText(ProgramDirectory(), "\\", "/") + "/WebTemp/Done_" + std::to_string(spoolNumber) + ".Varne";
}

void SpoolBody(ConnectionContext& context, int phase, const Bytes& bytes) {
    RecordLock hold(context);
    if (context.bodyKind != BodyInFile || context.spoolFailed) return;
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

void ReleaseSpoolFiles(ConnectionContext& context) {
    RecordLock hold(context);
    if (context.bodyKind != BodyInFile && !HasOpenFile(context)) return;
    CloseSpoolFile(context);
    DeleteFileW(ToWide(SpoolFilePath(context.spoolNumber, "Recving_")).c_str());
    DeleteFileW(ToWide(SpoolFilePath(context.spoolNumber, "Done_")).c_str());
}
