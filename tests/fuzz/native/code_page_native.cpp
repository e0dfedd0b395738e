// The code-page conversions of common/code_page.h and common/utf8_text.h for
// the native fuzz build: the ANSI code page is GBK (936), as on the servers
// this program serves Chinese names from. Wide texts hold UTF-16 code units,
// as on Windows. Bytes that do not decode become U+FFFD; characters that GBK
// lacks become "?", as without best-fit mapping.
#include <iconv.h>

#include <string>

#include "common/code_page.h"
#include "common/utf8_text.h"

namespace {

const wchar_t kReplacement = 0xFFFD;

bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// One UTF-8 sequence at i: its code point, or U+FFFD for the longest invalid
// start (a maximal subpart) of at least one byte.
char32_t DecodeUtf8At(const std::string& bytes, size_t& i) {
    unsigned char c = bytes[i];
    size_t length = c < 0x80 ? 1 : c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (length == 0) {
        ++i;
        return kReplacement;
    }
    char32_t value = length == 1 ? c : c & (0x7F >> length);
    for (size_t k = 1; k < length; ++k) {
        if (i + k >= bytes.size()) {
            i += k;
            return kReplacement;
        }
        unsigned char next = bytes[i + k];
        unsigned char low = 0x80, high = 0xBF;
        if (k == 1 && c == 0xE0) low = 0xA0;
        if (k == 1 && c == 0xED) high = 0x9F;
        if (k == 1 && c == 0xF0) low = 0x90;
        if (k == 1 && c == 0xF4) high = 0x8F;
        if (!IsContinuation(next) || next < low || next > high) {
            i += k;
            return kReplacement;
        }
        value = (value << 6) | (next & 0x3F);
    }
    i += length;
    return value;
}

void AppendUtf16(std::wstring& wide, char32_t value) {
    if (value < 0x10000) {
        wide += static_cast<wchar_t>(value);
        return;
    }
    value -= 0x10000;
    wide += static_cast<wchar_t>(0xD800 + (value >> 10));
    wide += static_cast<wchar_t>(0xDC00 + (value & 0x3FF));
}

std::wstring Utf8ToWide(const std::string& bytes) {
    std::wstring wide;
    for (size_t i = 0; i < bytes.size();) AppendUtf16(wide, DecodeUtf8At(bytes, i));
    return wide;
}

// The code point of the UTF-16 unit(s) at i; an unpaired surrogate is U+FFFD.
char32_t CodePointAt(const wchar_t* wide, size_t length, size_t& i) {
    char32_t unit = static_cast<char32_t>(wide[i++]) & 0xFFFF;
    if (unit < 0xD800 || unit > 0xDFFF) return unit;
    if (unit <= 0xDBFF && i < length) {
        char32_t low = static_cast<char32_t>(wide[i]) & 0xFFFF;
        if (low >= 0xDC00 && low <= 0xDFFF) {
            ++i;
            return 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
        }
    }
    return kReplacement;
}

void AppendUtf8(std::string& out, char32_t value) {
    if (value < 0x80) {
        out += static_cast<char>(value);
    } else if (value < 0x800) {
        out += static_cast<char>(0xC0 | (value >> 6));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else if (value < 0x10000) {
        out += static_cast<char>(0xE0 | (value >> 12));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (value >> 18));
        out += static_cast<char>(0x80 | ((value >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((value >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (value & 0x3F));
    }
}

std::string WideToUtf8(const wchar_t* wide, size_t length) {
    std::string out;
    for (size_t i = 0; i < length;) AppendUtf8(out, CodePointAt(wide, length, i));
    return out;
}

// GBK by way of the C library's converter, one character at a time.
class GbkConverter {
public:
    GbkConverter()
        : toGbk_(iconv_open("CP936", "UTF-32LE")), fromGbk_(iconv_open("UTF-32LE", "CP936")) {}

    std::string Encode(char32_t value) {
        char in[4] = {static_cast<char>(value), static_cast<char>(value >> 8), static_cast<char>(value >> 16),
                      static_cast<char>(value >> 24)};
        char out[8];
        char* inAt = in;
        char* outAt = out;
        size_t inLeft = sizeof in, outLeft = sizeof out;
        iconv(toGbk_, nullptr, nullptr, nullptr, nullptr);
        if (value == 0 || iconv(toGbk_, &inAt, &inLeft, &outAt, &outLeft) == static_cast<size_t>(-1))
            return value == 0 ? std::string(1, '\0') : std::string("?");
        return std::string(out, outAt - out);
    }

    // The character of one or two bytes at i; U+FFFD for bytes that are none.
    char32_t Decode(const std::string& text, size_t& i) {
        unsigned char c = text[i];
        if (c < 0x80) {
            ++i;
            return c;
        }
        for (size_t n = 1; n <= 2 && i + n <= text.size(); ++n) {
            char in[2] = {text[i], n == 2 ? text[i + 1] : '\0'};
            char out[8];
            char* inAt = in;
            char* outAt = out;
            size_t inLeft = n, outLeft = sizeof out;
            iconv(fromGbk_, nullptr, nullptr, nullptr, nullptr);
            if (iconv(fromGbk_, &inAt, &inLeft, &outAt, &outLeft) != static_cast<size_t>(-1) && outAt - out == 4) {
                i += n;
                const unsigned char* u = reinterpret_cast<unsigned char*>(out);
                return u[0] | (u[1] << 8) | (u[2] << 16) | (static_cast<char32_t>(u[3]) << 24);
            }
        }
        ++i;
        return kReplacement;
    }

private:
    iconv_t toGbk_;
    iconv_t fromGbk_;
};

GbkConverter& Gbk() {
    static GbkConverter converter;
    return converter;
}

std::wstring GbkToWide(const Text& text) {
    std::wstring wide;
    for (size_t i = 0; i < text.size();) AppendUtf16(wide, Gbk().Decode(text, i));
    return wide;
}

}  // namespace

std::wstring ToWide(const Text& text) { return GbkToWide(text); }

Text FromWide(const wchar_t* wide, size_t length) {
    size_t end = 0;
    while (end < length && wide[end] != L'\0') ++end;
    Text text;
    for (size_t i = 0; i < end;) text += Gbk().Encode(CodePointAt(wide, end, i));
    return text;
}

Text FromWide(const std::wstring& wide) { return FromWide(wide.data(), wide.size()); }

Bytes CodePageToUtf8(const Text& text, unsigned codePage) {
    std::wstring wide = codePage == 65001 ? Utf8ToWide(text) : GbkToWide(text);
    return WideToUtf8(wide.data(), wide.size());
}

Bytes ToUtf8(const Text& text) { return CodePageToUtf8(text, kGbkCodePage); }

Text Utf8ToAnsi(const Bytes& bytes) { return FromWide(Utf8ToWide(bytes)); }
