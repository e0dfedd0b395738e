/*
 * Converts between ANSI code page text and UTF-16 with the platform's two-pass calls: first asking
 * for the needed length, then filling a buffer of that size.
 */
#include "common/code_page.h"

#include <windows.h>

std::wstring ToWide(const Text& text) {
    if (text.empty()) return std::wstring();
    int n = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), n);
    return wide;
}

Text FromWide(const wchar_t* wide, size_t length) {
    // Only the characters before the first NUL within length are converted, so an all-NUL or
    // zero-length input gives empty text.
    size_t end = 0;
    while (end < length && wide[end] != L'\0') ++end;
    if (end == 0) return Text();
    int n = WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(end), nullptr, 0, nullptr,
                                nullptr);
    Text text(n, '\0');
    WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, wide, static_cast<int>(end), text.data(), n, nullptr, nullptr);
    return text;
}

Text FromWide(const std::wstring& wide) { return FromWide(wide.data(), wide.size()); }
