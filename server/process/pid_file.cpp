#include "process/pid_file.h"

#include <windows.h>

#include <string>

#include "common/code_page.h"
#include "common/file_object.h"
#include "common/program.h"
#include "process/globals.h"

Text PidFilePath() { return ProgramDirectory() + "\\Varne.pid"; }

void WritePidFile(const Text& path) {
    // Opening keeps existing contents: delete first, or the digits of an
    // older, longer id would stay behind the new ones.
    DeleteFileW(ToWide(path).c_str());
    if (g_pidFile.Open(path, kOpenAppendCreate, kShareReadWrite) == INVALID_HANDLE_VALUE) return;
    g_pidFile.Write(std::to_string(GetCurrentProcessId()));
    g_pidFile.Close();
}

Text ReadPidFile(const Text& path) {
    FileObject file;
    if (file.Open(path, kOpenRead, kShareReadWrite) == INVALID_HANDLE_VALUE) return Text();
    Text text = file.Read(0);
    file.Close();
    return text;
}
