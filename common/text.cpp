/*
 * Implements the byte-string routines with GBK awareness. Searches test each candidate position
 * bytewise, then reject one that starts inside a two-byte character and, when folding case, one
 * whose trail bytes differ. Case mapping, splitting and replacing walk the text pair by pair so
 * that a trail byte is never changed or split. The number parsers are either strict (DecimalValue)
 * or atoi-like with saturation.
 */
#include "common/text.h"

#include <climits>
#include <cstdint>

namespace {

// Only ASCII letters fold; a byte at or above 0x80 must equal the pattern byte exactly.
bool SameByte(unsigned char t, unsigned char p, bool ignoreCase) {
    if (t == p) return true;
    if (!ignoreCase || t >= 0x80) return false;
    auto lower = [](unsigned char c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; };
    return lower(t) == lower(p) && ((t >= 'A' && t <= 'Z') || (t >= 'a' && t <= 'z'));
}

bool BytesMatchAt(const Text& text, const Text& pattern, size_t at, bool ignoreCase) {
    for (size_t j = 0; j < pattern.size(); ++j)
        if (!SameByte(text[at + j], pattern[j], ignoreCase)) return false;
    return true;
}

// True when offset falls on the second byte of a two-byte character.
bool IsTrailOffset(const Text& text, size_t offset) {
    size_t i = 0;
    while (i < offset) i += IsGbkLeadByte(text[i]) ? 2 : 1;
    return i != offset;
}

// With case folding, the second byte of a two-byte character must match exactly.
bool TrailBytesEqual(const Text& text, const Text& pattern, size_t at) {
    size_t j = 0;
    while (j < pattern.size()) {
        if (IsGbkLeadByte(pattern[j]) && j + 1 < pattern.size()) {
            // The trail byte of a pair is compared exactly, because BytesMatchAt may have folded
            // it as if it were an ASCII letter.
            if (pattern[j + 1] != text[at + j + 1]) return false;
            j += 2;
        } else {
            ++j;
        }
    }
    return true;
}

bool AcceptMatch(const Text& text, const Text& pattern, size_t at, bool ignoreCase) {
    if (!BytesMatchAt(text, pattern, at, ignoreCase)) return false;
    if (IsTrailOffset(text, at)) return false;
    return !ignoreCase || TrailBytesEqual(text, pattern, at);
}

Text MapAsciiLetters(const Text& text, char from, char to) {
    Text out = text;
    size_t i = 0;
    while (i < out.size()) {
        unsigned char c = out[i];
        // A lead byte and its trail byte are skipped together, so a trail byte in the letter range
        // keeps its case.
        if (IsGbkLeadByte(c)) {
            i += 2;
            continue;
        }
        if (c >= static_cast<unsigned char>(from) && c <= static_cast<unsigned char>(from + 25))
            out[i] = static_cast<char>(c - from + to);
        ++i;
    }
    return out;
}

template <typename StepFn>
std::vector<Text> SplitWith(const Text& text, const Text& delimiter, StepFn step) {
    std::vector<Text> pieces;
    // Empty text gives no pieces and an empty delimiter gives the text whole.
    if (text.empty()) return pieces;
    if (delimiter.empty()) return {text};
    size_t start = 0, i = 0;
    while (i < text.size()) {
        if (text.compare(i, delimiter.size(), delimiter) == 0) {
            pieces.push_back(text.substr(start, i - start));
            i += delimiter.size();
            start = i;
        } else {
            // step sets how far a non-matching position advances: 2 past a GBK lead byte in
            // SplitText, 1 in SplitBytes, so no delimiter is looked for at a trail byte.
            i += step(static_cast<unsigned char>(text[i]));
        }
    }
    // A leading or doubled delimiter gives empty pieces but a trailing one does not: "a,,b" on ","
    // is a, empty, b, while "a," is just a.
    if (start < text.size()) pieces.push_back(text.substr(start));
    return pieces;
}

}  // namespace

bool IsGbkLeadByte(unsigned char c) { return c >= 0x81 && c <= 0xFE; }

int FindText(const Text& text, const Text& pattern, int start, bool ignoreCase) {
    if (text.empty() || pattern.empty()) return -1;
    // start is 1-based; 1, 0 and negative values all begin at the first byte.
    size_t p = start > 1 ? static_cast<size_t>(start - 1) : 0;
    if (p > text.size() || text.size() - p < pattern.size()) return -1;
    for (size_t i = p; i + pattern.size() <= text.size(); ++i)
        if (AcceptMatch(text, pattern, i, ignoreCase)) return static_cast<int>(i + 1);
    return -1;
}

int FindTextReverse(const Text& text, const Text& pattern, int start, bool startGiven, bool ignoreCase) {
    if (text.empty() || pattern.empty()) return -1;
    size_t end = text.size();
    if (startGiven) {
        if (start < 1) return -1;
        // A given start caps the window, so the match must end by byte start; a start past the end
        // leaves the whole text searched.
        if (static_cast<size_t>(start) < end) end = static_cast<size_t>(start);
    }
    if (pattern.size() > end) return -1;
    // i runs down from the last position where the pattern still fits, through 0.
    for (size_t i = end - pattern.size() + 1; i-- > 0;)
        if (AcceptMatch(text, pattern, i, ignoreCase)) return static_cast<int>(i + 1);
    return -1;
}

Text ToUpperText(const Text& text) { return MapAsciiLetters(text, 'a', 'A'); }
Text ToLowerText(const Text& text) { return MapAsciiLetters(text, 'A', 'a'); }

std::vector<Text> SplitText(const Text& text, const Text& delimiter) {
    return SplitWith(text, delimiter, [](unsigned char c) { return IsGbkLeadByte(c) ? 2 : 1; });
}

std::vector<Bytes> SplitBytes(const Bytes& bytes, const Bytes& separator) {
    return SplitWith(bytes, separator, [](unsigned char) { return 1; });
}

Text ReplaceText(const Text& text, const Text& find, const Text& replacement) {
    if (find.empty()) return text;
    Text out;
    size_t i = 0;
    while (i < text.size()) {
        if (text.compare(i, find.size(), find) == 0) {
            out += replacement;
            i += find.size();
            continue;
        }
        size_t step = IsGbkLeadByte(text[i]) && i + 1 < text.size() ? 2 : 1;
        out.append(text, i, step);
        i += step;
    }
    return out;
}

int64_t DecimalValue(const Text& digits) {
    if (digits.empty()) return -1;
    int64_t value = 0;
    for (char c : digits) {
        // The check before each step keeps value * 10 + digit within INT64_MAX; one more digit
        // gives -1.
        if (c < '0' || c > '9' || value > (INT64_MAX - (c - '0')) / 10) return -1;
        value = value * 10 + (c - '0');
    }
    return value;
}

int64_t TextToInt64(const Text& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    int64_t value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
        int digit = text[i] - '0';
        // An overflowing run of digits gives INT64_MAX, or INT64_MIN after a minus sign.
        if (value > (INT64_MAX - digit) / 10) return negative ? INT64_MIN : INT64_MAX;
        value = value * 10 + digit;
    }
    return negative ? -value : value;
}

int32_t TextToInt(const Text& text) {
    int64_t value = TextToInt64(text);
    if (value > INT_MAX) return INT_MAX;
    if (value < INT_MIN) return INT_MIN;
    return static_cast<int32_t>(value);
}

bool IsTrueText(const Text& text) { return ToUpperText(text) == "TRUE"; }

Text TrimBlanks(const Text& text, const char* blanks) {
    size_t first = text.find_first_not_of(blanks);
    if (first == Text::npos) return Text();
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

std::vector<Text> ProgramHeaderLines(const Bytes& header) {
    std::vector<Text> lines;
    size_t start = 0;
    // The <= makes the piece after the last LF a line even when empty: a CR LF b LF gives a, b and
    // an empty last line.
    while (start <= header.size()) {
        size_t end = header.find('\n', start);
        if (end == Text::npos) end = header.size();
        size_t stop = end;
        if (stop > start && header[stop - 1] == '\r') --stop;
        lines.push_back(header.substr(start, stop - start));
        start = end + 1;
    }
    return lines;
}
