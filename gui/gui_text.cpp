/*
 * Byte-level text routines that walk a string one character at a time, taking a lead byte and the
 * byte after it as one unit. As a result, no replacement, search, comparison or separator test
 * starts on a trail byte. Each walk uses the local IsLeadByte test. IsUsableSiteName adds the
 * device-name check to such a walk. MemoryUsageText only formats the numbers it is given.
 */
#include "gui_text.h"

#include <cstdio>

#include "common/text.h"

namespace {

// The cast keeps bytes from 0x80 up from reaching the test as negative values.
bool IsLeadByte(char c) { return IsGbkLeadByte(static_cast<unsigned char>(c)); }

}  // namespace

std::string ReplaceHash(const std::string& text, const std::string& value) {
    std::string result;
    for (size_t i = 0; i < text.size(); ++i) {
        // A lead byte is copied together with its next byte, so a "#" is replaced only on a
        // character boundary. A lead byte at the very end is copied alone by the last branch.
        if (IsLeadByte(text[i]) && i + 1 < text.size()) {
            result += text.substr(i, 2);
            ++i;
        } else if (text[i] == '#') {
            result += value;
        } else {
            result += text[i];
        }
    }
    return result;
}

std::string TrimSpaces(const std::string& text) {
    size_t begin = 0;
    size_t end = text.size();
    for (;;) {
        if (begin < end && text[begin] == ' ') {
            ++begin;
        } else if (begin + 1 < end && text.compare(begin, 2, "\xA1\xA1") == 0) {
            begin += 2;
        } else {
            break;
        }
    }
    // From the end a pair A1 A1 is only a blank when it starts on a character
    // boundary: walk the characters and note where the trailing blanks begin.
    size_t blanksFrom = end;
    // blanksFrom is reset at each non-blank, so after the walk it marks the first trailing blank.
    // For "a  " it ends at 1 and the result is "a".
    for (size_t i = begin; i < end;) {
        size_t width = IsLeadByte(text[i]) && i + 1 < end ? 2 : 1;
        bool blank = (width == 1 && text[i] == ' ') || (width == 2 && text.compare(i, 2, "\xA1\xA1") == 0);
        if (!blank) {
            blanksFrom = end;
        } else if (blanksFrom == end) {
            blanksFrom = i;
        }
        i += width;
    }
    return text.substr(begin, blanksFrom - begin);
}

bool ContainsTextIgnoringCase(const std::string& text, const std::string& word) {
    // A match can begin only where a character begins. An empty word matches at once, and a word
    // longer than the text gives false.
    for (size_t i = 0; i + word.size() <= text.size(); i += IsLeadByte(text[i]) ? 2 : 1) {
        if (SameTextIgnoringCase(text.substr(i, word.size()), word)) return true;
    }
    return false;
}

size_t LastBackslash(const std::string& path) {
    size_t found = std::string::npos;
    for (size_t i = 0; i < path.size(); ++i) {
        // Skipping the trail byte keeps a double-byte character whose second byte equals '\\' from
        // being taken as a separator.
        if (IsLeadByte(path[i])) {
            ++i;
        } else if (path[i] == '\\') {
            found = i;
        }
    }
    return found;
}

namespace {

char LowerAscii(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

// Only whole names match: "Nul" and "com1" do, while "com0", "com10" and "con.txt" do not.
bool IsDeviceName(const std::string& name) {
    static const char* const kDevices[] = {"con", "prn", "aux", "nul"};
    for (const char* device : kDevices) {
        if (SameTextIgnoringCase(name, device)) return true;
    }
    bool numbered = name.size() == 4 && name[3] >= '1' && name[3] <= '9';
    std::string stem = name.substr(0, 3);
    return numbered && (SameTextIgnoringCase(stem, "com") || SameTextIgnoringCase(stem, "lpt"));
}

}  // namespace

bool SameTextIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The sizes are equal, so the pair at i in b is compared byte for byte, whatever b's own
        // bytes are.
        if (IsLeadByte(a[i]) && i + 1 < a.size()) {
            if (a.compare(i, 2, b, i, 2) != 0) return false;
            ++i;
        } else if (LowerAscii(a[i]) != LowerAscii(b[i])) {
            return false;
        }
    }
    return true;
}

bool IsUsableSiteName(const std::string& name) {
    static const std::string kNotInNames = "\\/:*?\"<>|";
    if (name.empty() || name[0] == '.' || IsDeviceName(name)) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        if (IsLeadByte(name[i])) {
            ++i;
        } else if (static_cast<unsigned char>(name[i]) < 0x20 || kNotInNames.find(name[i]) != std::string::npos) {
            return false;
        }
    }
    return true;
}

std::string MemoryUsageText(uint64_t totalBytes, uint64_t availableBytes, unsigned loadPercent) {
    const uint64_t mebibyte = 1048576;
    uint64_t usedBytes = totalBytes > availableBytes ? totalBytes - availableBytes : 0;
    // Hundredths of a MiB, a half rounded up (the amount is never negative).
    uint64_t hundredths = (usedBytes * 100 + mebibyte / 2) / mebibyte;
    char text[160];
    // Example: 10485 bytes in use give (1048500 + 524288) / 1048576 = 1 hundredth, printed as
    // 0.01. The total is cut to whole MiB.
    snprintf(text, sizeof text, "系统内存：%llu.%02llu MB/%llu MB，使用率：%u%%",
             static_cast<unsigned long long>(hundredths / 100), static_cast<unsigned long long>(hundredths % 100),
             static_cast<unsigned long long>(totalBytes / mebibyte), loadPercent);
    return text;
}
