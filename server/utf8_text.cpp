/*
 * Converts Text to UTF-8 bytes by way of a wide string.
 */
#include "utf8_text.h"

#include <windows.h>

#include "code_page.h"

Bytes ToUtf8(const Text& text) {
    std::wstring wide = ToWide(text);
    // Empty text gives empty bytes and skips both conversion calls.
    if (wide.empty()) return Bytes();
    // The first call only measures the UTF-8 length; the second fills the buffer.
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    Bytes bytes(n, '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}
