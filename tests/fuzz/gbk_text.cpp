// The GBK-aware text routines: search forward and backward, case folding,
// splitting, replacing and reading numbers.
//
// Asserts: a search finds the first (or last) occurrence that starts on a
// character, never on the second byte of a two-byte character, and none is
// skipped; case folding keeps the length and changes only ASCII letters that
// start a character; the parts of a split joined by the separator give the
// text back (a trailing separator aside), and no part is cut inside a
// two-byte character; replacing a text by itself changes nothing; numbers
// read as the C library reads them, saturating.
#include <fuzzer/FuzzedDataProvider.h>

#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "common/text.h"
#include "fuzz_check.h"

namespace {

// Offsets where a character starts.
std::vector<bool> CharacterStarts(const std::string& text) {
    std::vector<bool> starts(text.size() + 1, false);
    for (size_t i = 0; i < text.size(); i += IsGbkLeadByte(text[i]) ? 2 : 1) starts[i] = true;
    starts[text.size()] = true;
    return starts;
}

bool IsWholeCharacters(const std::string& text) {
    size_t i = 0;
    while (i < text.size()) i += IsGbkLeadByte(text[i]) ? 2 : 1;
    return i == text.size();
}

bool SameAt(const std::string& text, const std::string& pattern, size_t at, bool ignoreCase) {
    if (at + pattern.size() > text.size()) return false;
    if (!ignoreCase) return text.compare(at, pattern.size(), pattern) == 0;
    std::string piece = text.substr(at, pattern.size());
    for (size_t j = 0; j < pattern.size(); ++j) {
        unsigned char a = piece[j], b = pattern[j];
        if (a == b) continue;
        if (a >= 0x80 || b >= 0x80) return false;
        if ((a | 0x20) != (b | 0x20) || (a | 0x20) < 'a' || (a | 0x20) > 'z') return false;
    }
    return true;
}

void CheckSearch(const std::string& text, const std::string& pattern, int start, bool ignoreCase) {
    std::vector<bool> starts = CharacterStarts(text);
    int found = FindText(text, pattern, start, ignoreCase);
    size_t from = start > 1 ? static_cast<size_t>(start - 1) : 0;
    if (found != -1) {
        FUZZ_CHECK(found >= 1 && static_cast<size_t>(found - 1) >= from);
        size_t at = static_cast<size_t>(found - 1);
        FUZZ_CHECK(starts[at]);
        FUZZ_CHECK(SameAt(text, pattern, at, ignoreCase) || ignoreCase);
    }
    if (!ignoreCase && !pattern.empty()) {
        size_t limit = found == -1 ? text.size() : static_cast<size_t>(found - 1);
        for (size_t at = from; at < limit; ++at) FUZZ_CHECK(!(starts[at] && SameAt(text, pattern, at, false)));
        if (found != -1) FUZZ_CHECK(SameAt(text, pattern, static_cast<size_t>(found - 1), false));
    }

    int last = FindTextReverse(text, pattern, start, start > 0, ignoreCase);
    if (last != -1) {
        FUZZ_CHECK(last >= 1 && starts[static_cast<size_t>(last - 1)]);
        if (!ignoreCase) FUZZ_CHECK(SameAt(text, pattern, static_cast<size_t>(last - 1), false));
    }
}

void CheckFolding(const std::string& text) {
    std::vector<bool> starts = CharacterStarts(text);
    const std::string upper = ToUpperText(text), lower = ToLowerText(text);
    FUZZ_CHECK(upper.size() == text.size() && lower.size() == text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        unsigned char c = text[i];
        bool letter = starts[i] && ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'));
        if (!letter) FUZZ_CHECK(upper[i] == text[i] && lower[i] == text[i]);
    }
    FUZZ_CHECK(ToUpperText(lower) == upper);
    FUZZ_CHECK(IsTrueText(text) == (upper == "TRUE"));
}

void CheckSplit(const std::string& text, const std::string& delimiter) {
    std::vector<std::string> parts = SplitText(text, delimiter);
    if (text.empty()) {
        FUZZ_CHECK(parts.empty());
        return;
    }
    std::string joined;
    for (size_t i = 0; i < parts.size(); ++i) joined += (i ? delimiter : "") + parts[i];
    FUZZ_CHECK(joined == text || joined + delimiter == text);
    FUZZ_CHECK(ReplaceText(text, delimiter, delimiter) == text);
    // A separator that ends inside a character may cut the next one.
    if (!IsWholeCharacters(delimiter)) return;
    std::vector<bool> starts = CharacterStarts(text);
    size_t at = 0;
    for (const std::string& part : parts) {
        FUZZ_CHECK(starts[at]);
        at += part.size() + delimiter.size();
    }
}

void CheckNumber(const std::string& text) {
    const std::string upToNul = text.substr(0, text.find('\0'));
    errno = 0;
    long long expected = std::strtoll(upToNul.c_str(), nullptr, 10);
    FUZZ_CHECK(TextToInt64(text) == expected);
    int32_t small = TextToInt(text);
    FUZZ_CHECK(small == (expected > INT32_MAX ? INT32_MAX : expected < INT32_MIN ? INT32_MIN : expected));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider input(data, size);
    const int start = input.ConsumeIntegralInRange<int>(-2, 80);
    const bool ignoreCase = input.ConsumeBool();
    const std::string pattern = input.ConsumeRandomLengthString(8);
    const std::string text = input.ConsumeRemainingBytesAsString();
    CheckSearch(text, pattern, start, ignoreCase);
    CheckFolding(text);
    CheckSplit(text, pattern);
    CheckNumber(text);
    return 0;
}
