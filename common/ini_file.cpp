/*
 * Reads one value with GetPrivateProfileStringW, converting the four inputs to UTF-16 and the at
 * most 127-character result back to the ANSI code page.
 */
#include "common/ini_file.h"

#include <windows.h>

#include "common/code_page.h"

Text ReadIniValue(const Text& file, const Text& section, const Text& key, const Text& defaultValue) {
    wchar_t buffer[kIniValueMax + 1] = {};
    DWORD n = GetPrivateProfileStringW(ToWide(section).c_str(), ToWide(key).c_str(), ToWide(defaultValue).c_str(),
                                       buffer, kIniValueMax + 1, ToWide(file).c_str());
    return FromWide(buffer, n);
}
