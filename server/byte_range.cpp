/*
 * Handles a Range header in two steps. ParseRange reads one range from the text without knowing
 * the size, and ResolveRange fits it to the size as partial or unsatisfiable. SetRangeHeaders then
 * writes the 206 or 416 status with Content-Range and Content-Length. IfRangeAllows compares an
 * If-Range value by exact text only.
 */
#include "byte_range.h"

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
        // The check comes before the multiply: value*10+digit exceeds INT64_MAX exactly when value
        // exceeds (INT64_MAX-digit)/10.
        if (value > (INT64_MAX - digit) / 10) return INT64_MAX;
        value = value * 10 + digit;
    }
    return value;
}

}  // namespace

RangeSpec ParseRange(const Text& value) {
    RangeSpec spec;
    if (value.empty()) return spec;
    // Only the text after the single "=" is used; the unit before it is not checked.
    std::vector<Text> sides = SplitText(value, "=");
    if (sides.size() != 2) return spec;
    std::vector<Text> parts = SplitText(sides[1], "-");
    // A start of exactly "0" leaves the spec unranged, so "bytes=0-99" is treated like no Range at
    // all.
    if (parts.empty() || parts[0] == "0") return spec;
    spec.ranged = true;
    spec.start = LeadingNumber(parts[0]);
    if (parts.size() == 2) {
        // An empty start marks a suffix range, whose length is then held in end.
        spec.suffix = parts[0].empty();
        spec.end = LeadingNumber(parts[1]);
    }
    return spec;
}

ByteRange ResolveRange(const RangeSpec& spec, int64_t size) {
    ByteRange range;
    if (!spec.ranged || size <= 0) return range;
    if (spec.suffix) {
        // A suffix of zero bytes selects nothing.
        if (spec.end == 0) {
            range.kind = RangeKind::kUnsatisfiable;
            return range;
        }
        range.kind = RangeKind::kPartial;
        // For size 1000 and a suffix of 300, first is 700 and last is 999; a suffix at least as
        // long as the file covers all of it.
        range.first = spec.end >= size ? 0 : size - spec.end;
        range.last = size - 1;
        return range;
    }
    // An end before the start returns the default range, the same result as a missing header.
    if (spec.end != 0 && spec.end < spec.start) return range;
    if (spec.start >= size) {
        range.kind = RangeKind::kUnsatisfiable;
        return range;
    }
    range.kind = RangeKind::kPartial;
    range.first = spec.start;
    // An end of 0 means open-ended, as in "500-"; an end past the file is clipped, so size 1000
    // with "500-2000" gives 500 to 999.
    range.last = spec.end == 0 || spec.end >= size ? size - 1 : spec.end;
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
    // Bounds are inclusive, so 500 to 999 has length 500.
    response.contentLength = std::to_string(range.last - range.first + 1);
}
