/*
 * Writes time-stamped lines to the error log and turns system error codes into message text.
 */
#include "process/error_log.h"

#include <windows.h>

#include <cstdio>

#include "common/code_page.h"
#include "common/file_object.h"
#include "process/globals.h"

Text LogTimestamp() {
    SYSTEMTIME t;
    GetLocalTime(&t);
    char stamp[32];
    // The year is taken modulo 10000 so that each field keeps its width and the 19-character stamp
    // fits the buffer.
    snprintf(stamp, sizeof stamp, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear % 10000u, t.wMonth, t.wDay, t.wHour,
             t.wMinute, t.wSecond);
    return stamp;
}

void WriteErrorLogTo(FileObject& file, const Text& message) { file.AppendLine(LogTimestamp() + " - - " + message); }

void WriteErrorLog(const Text& message) { WriteErrorLogTo(g_errorLog, message); }

Text SystemErrorText(uint32_t code) {
    wchar_t* message = nullptr;
    DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_IGNORE_INSERTS,
                             nullptr, code, 0, reinterpret_cast<wchar_t*>(&message), 0, nullptr);
    if (n == 0 || message == nullptr) return Text();
    // n counts the characters written, so at most 130 of them are converted before the system's
    // buffer is freed.
    Text text = FromWide(message, n < 130 ? n : 130);
    LocalFree(message);
    return text;
}
