/*
 * Converts to UTF-8 by way of UTF-16: the source code page is widened with MultiByteToWideChar,
 * then narrowed with CP_UTF8; Utf8ToAnsi runs the same path backwards through FromWide.
 */
#include "common/utf8_text.h"

#include <windows.h>

#include <string>

#include "common/code_page.h"

namespace {

Bytes WideToUtf8(const std::wstring& wide) {
    if (wide.empty()) return Bytes();
    int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    // A failed length query gives an empty result instead of a negative size.
    Bytes bytes(n > 0 ? n : 0, '\0');
    if (n > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), bytes.data(), n, nullptr, nullptr);
    return bytes;
}

}  // namespace

Bytes CodePageToUtf8(const Text& text, unsigned codePage) {
    if (text.empty()) return Bytes();
    int size = static_cast<int>(text.size());
    int n = MultiByteToWideChar(codePage, 0, text.data(), size, nullptr, 0);
    // An unusable code page or a failed conversion gives empty output.
    if (n <= 0) return Bytes();
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(codePage, 0, text.data(), size, wide.data(), n);
    return WideToUtf8(wide);
}

Bytes ToUtf8(const Text& text) { return CodePageToUtf8(text, CP_ACP); }

Text Utf8ToAnsi(const Bytes& bytes) {
    if (bytes.empty()) return Text();
    int n = MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::wstring wide(n, L'\0');
    MultiByteToWideChar(CP_UTF8, 0, bytes.data(), static_cast<int>(bytes.size()), wide.data(), n);
    // FromWide stops at the first NUL, so UTF-8 with an embedded NUL comes back cut there.
    return FromWide(wide);
}
