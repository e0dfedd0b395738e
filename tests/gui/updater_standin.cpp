// Stands in for the updater program in the GUI tests: writes its command
// line into "updater-ran.txt" beside itself, so that a test sees that it
// ran and with which arguments.
#include <windows.h>

#include <cstring>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR arguments, int) {
    char path[MAX_PATH] = {};
    DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    while (length > 0 && path[length - 1] != '\\') --length;
    lstrcpynA(path + length, "updater-ran.txt", MAX_PATH - static_cast<int>(length));
    HANDLE file = CreateFileA(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 1;
    DWORD written = 0;
    WriteFile(file, arguments, static_cast<DWORD>(strlen(arguments)), &written, nullptr);
    CloseHandle(file);
    return 0;
}
