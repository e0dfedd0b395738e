/*
 * Parses the first range of a Range value into a spec, resolves it against a file size into a
 * whole, partial or unsatisfiable range, and writes the matching status, Content-Range and
 * Content-Length.
 */
#include "http/byte_range.h"

#include <cstdint>
#include <string>
#include <vector>

namespace {

// The part's leading decimal digits, after blanks and a sign; 0 without
// digits; saturates instead of overflowing.
int64_t LeadingNumber(const Text& part) {
    size_t i = 0;
    while (i < part.size() && (part[i] == ' ' || part[i] == '\t')) ++i;
    if (i < part.size() && part[i] == '+') ++i;
    int64_t value = 0;
    for (; i < part.size() && part[i] >= '0' && part[i] <= '9'; ++i) {
        int digit = part[i] - '0';
        if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

RangeSpec ParseRange(const Text& value) {
    RangeSpec asked;
    if (value.empty()) return asked;
    std::vector<Text> sides = SplitText(value, "=");
    if (sides.size() != 2) return asked;
    std::vector<Text> parts = SplitText(sides[1], "-");
    // A value such as "bytes=0-99" is left unranged, so the whole file is answered.
    if (parts.empty() || parts[0] == "0") return asked;
    asked.ranged = true;
    asked.start = LeadingNumber(parts[0]);
    if (parts.size() == 2) {
        // For "bytes=-500" the first part is empty: suffix is set and end holds 500.
        asked.suffix = parts[0].empty();
        asked.end = LeadingNumber(parts[1]);
    }
    return asked;
}

ByteRange ResolveRange(const RangeSpec& asked, int64_t size) {
    ByteRange range;
    if (!asked.ranged || size <= 0) return range;
    if (asked.suffix) {
        if (asked.end == 0) {
            range.kind = RangeKind::kUnsatisfiable;
            return range;
        }
        range.kind = RangeKind::kPartial;
        // Example: size 1000 with a suffix of 500 gives bytes 500 to 999; a suffix of 1500 starts
        // at 0.
        range.first = asked.end >= size ? 0 : size - asked.end;
        range.last = size - 1;
        return range;
    }
    // Start 200 with end 100 is ignored, and the whole file is sent.
    if (asked.end != 0 && asked.end < asked.start) return range;
    if (asked.start >= size) {
        range.kind = RangeKind::kUnsatisfiable;
        return range;
    }
    range.kind = RangeKind::kPartial;
    range.first = asked.start;
    // Example: "bytes=100-5000" on 1000 bytes clamps last to 999.
    range.last = asked.end == 0 || asked.end >= size ? size - 1 : asked.end;
    return range;
}

bool IfRangeAllows(const Text& ifRange, const Text& etag, const Text& lastModified) {
    return ifRange.empty() || ifRange == etag || ifRange == lastModified;
}

void SetRangeHeaders(HeaderSet& response, const ByteRange& range, int64_t size) {
    const std::string total = "/" + std::to_string(size);
    if (range.kind == RangeKind::kUnsatisfiable) {
        response.status = "416 Range Not Satisfiable";
        response.contentRange = "bytes *" + total;
        response.contentLength = "0";
        return;
    }
    response.status = "206 Partial Content";
    response.contentRange = "bytes " + std::to_string(range.first) + "-" + std::to_string(range.last) + total;
    // First 100 and last 199 of 1000 give "bytes 100-199/1000" and a length of 100.
    response.contentLength = std::to_string(range.last - range.first + 1);
}
