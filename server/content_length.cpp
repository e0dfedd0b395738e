/*
 * Reads each Content-Length line after the request line, parses its value as a bounded decimal and
 * requires repeated lines to agree.
 */
#include "content_length.h"

#include <vector>

namespace {

bool ParseDecimal(const Text& text, int64_t* value) {
    size_t begin = text.find_first_not_of(" \t");
    if (begin == Text::npos) return false;
    size_t end = text.find_last_not_of(" \t") + 1;
    int64_t result = 0;
    for (size_t i = begin; i < end; ++i) {
        if (text[i] < '0' || text[i] > '9') return false;
        int digit = text[i] - '0';
        // Overflow is caught before multiplying: with result 922337203685477580 and digit 8,
        // (INT64_MAX - 8) / 10 is 922337203685477579, so the value is refused; digit 7 still fits.
        if (result > (INT64_MAX - digit) / 10) return false;
        result = result * 10 + digit;
    }
    *value = result;
    return true;
}

}  // namespace

bool ReadContentLength(const Text& headerBlock, int64_t* value, bool* present) {
    *value = 0;
    *present = false;
    std::vector<Bytes> lines = SplitBytes(headerBlock, "\r\n");
    for (size_t i = 1; i < lines.size(); ++i) {
        size_t colon = lines[i].find(':');
        if (colon == Text::npos) continue;
        Text name = ToLowerText(lines[i].substr(0, colon));
        // An empty or all-blank name gives npos, which plus one wraps to 0.
        size_t nameEnd = name.find_last_not_of(" \t") + 1;
        if (nameEnd == 0 || name.compare(0, nameEnd, "content-length") != 0) continue;
        if (nameEnd != name.size()) return false;  // blanks before the colon: not to be guessed at
        int64_t lineValue = 0;
        if (!ParseDecimal(lines[i].substr(colon + 1), &lineValue)) return false;
        // Repeated lines with the same value pass.
        if (*present && lineValue != *value) return false;
        *value = lineValue;
        *present = true;
    }
    return true;
}
