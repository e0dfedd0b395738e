// The Range header against files of any size, the conditional headers
// (If-None-Match, If-Modified-Since, If-Range) and Accept-Encoding.
//
// Asserts: every accepted range lies inside the file; the 206 reply's
// Content-Range names exactly the bytes that the range sends and its
// Content-Length counts them; a 416 reply names the file's size and sends
// nothing; a conditional answer of 304 or a refused If-Range happens only on
// an exact match of the validator; Accept-Encoding reads codings in any
// letter case.
#include <fuzzer/FuzzedDataProvider.h>

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "http/accept_encoding.h"
#include "http/byte_range.h"
#include "http/entity_tag.h"

namespace {

// Picks one of four spreads: up to 64 bytes, up to 1 MiB, any non-negative 64-bit size, or any
// 64-bit value including negatives. This way tiny files, mid-sized ones and sizes near INT64_MAX
// all meet the range code.
int64_t FileSize(FuzzedDataProvider& input) {
    switch (input.ConsumeIntegralInRange<int>(0, 3)) {
        case 0: return input.ConsumeIntegralInRange<int64_t>(0, 64);
        case 1: return input.ConsumeIntegralInRange<int64_t>(0, 1 << 20);
        case 2: return input.ConsumeIntegralInRange<int64_t>(0, INT64_MAX);
        default: return input.ConsumeIntegral<int64_t>();
    }
}

// A date-time as a file time gives it.
DateTime FileDate(FuzzedDataProvider& input) {
    DateTime t;
    // Day runs to 31 whatever the month, so dates such as 31 February also reach SetValidators.
    t.year = input.ConsumeIntegralInRange(1601, 30827);
    t.month = input.ConsumeIntegralInRange(1, 12);
    t.day = input.ConsumeIntegralInRange(1, 31);
    t.hour = input.ConsumeIntegralInRange(0, 23);
    t.minute = input.ConsumeIntegralInRange(0, 59);
    t.second = input.ConsumeIntegralInRange(0, 59);
    return t;
}

// A whole-file answer needs no headers checked. Anything else must come from a header that asked
// for a range, against a file of at least one byte.
void CheckRange(const std::string& value, int64_t size) {
    RangeSpec asked = ParseRange(value);
    ByteRange range = ResolveRange(asked, size);
    if (range.kind == RangeKind::kWhole) return;
    FUZZ_CHECK(asked.ranged && size > 0);
    HeaderSet response;
    SetRangeHeaders(response, range, size);
    if (range.kind == RangeKind::kUnsatisfiable) {
        FUZZ_CHECK(response.status == "416 Range Not Satisfiable");
        FUZZ_CHECK(response.contentRange == "bytes */" + std::to_string(size));
        FUZZ_CHECK(response.contentLength == "0");
        return;
    }
    // Content-Range must read back as "bytes FIRST-LAST/SIZE". For example, first 7 and last 9 of
    // a 10-byte file give "bytes 7-9/10" and a Content-Length of "3".
    FUZZ_CHECK(0 <= range.first && range.first <= range.last && range.last < size);
    FUZZ_CHECK(response.status == "206 Partial Content");
    int64_t first = -1, last = -1, total = -1;
    int consumed = 0;
    FUZZ_CHECK(std::sscanf(response.contentRange.c_str(), "bytes %" SCNd64 "-%" SCNd64 "/%" SCNd64 "%n", &first, &last,
                           &total, &consumed) == 3);
    FUZZ_CHECK(static_cast<size_t>(consumed) == response.contentRange.size());
    FUZZ_CHECK(first == range.first && last == range.last && total == size);
    FUZZ_CHECK(response.contentLength == std::to_string(last - first + 1));
}

void CheckConditions(FuzzedDataProvider& input) {
    const std::string localPath = input.ConsumeRandomLengthString(64);
    HeaderSet response;
    SetValidators(response, localPath, FileDate(input));
    // Last-Modified must be at least 29 characters ending in " GMT". The ETag must be at least
    // five characters inside double quotes.
    FUZZ_CHECK(response.lastModified.size() >= 29 && response.lastModified.compare(response.lastModified.size() - 4, 4, " GMT") == 0);
    FUZZ_CHECK(response.etag.size() >= 5 && response.etag.front() == '"' && response.etag.back() == '"');

    HeaderSet request;
    request.ifNoneMatch = input.ConsumeBool() ? response.etag : input.ConsumeRandomLengthString(40);
    request.ifModifiedSince = input.ConsumeBool() ? response.lastModified : input.ConsumeRandomLengthString(40);
    // A 304 is expected exactly when either request header equals its validator byte for byte.
    // There is no date comparison and no weak or list matching.
    bool notModified = IsNotModified(request, response);
    bool matches = (!request.ifNoneMatch.empty() && request.ifNoneMatch == response.etag) ||
                   (!request.ifModifiedSince.empty() && request.ifModifiedSince == response.lastModified);
    FUZZ_CHECK(notModified == matches);

    const std::string ifRange = input.ConsumeRandomLengthString(40);
    // An absent If-Range allows the range. Otherwise only an exact copy of the ETag or of the
    // Last-Modified text does.
    FUZZ_CHECK(IfRangeAllows(ifRange, response.etag, response.lastModified) ==
               (ifRange.empty() || ifRange == response.etag || ifRange == response.lastModified));
    FUZZ_CHECK(IfRangeAllows(response.etag, response.etag, response.lastModified));
}

void CheckAcceptEncoding(const std::string& value) {
    bool accepted = AcceptsGzip(value);
    // Upper- and lower-cased forms of the header must get the same answer as the original.
    FUZZ_CHECK(AcceptsGzip(ToUpperText(value)) == accepted);
    FUZZ_CHECK(AcceptsGzip(ToLowerText(value)) == accepted);
    // Acceptance requires "gzip" to appear somewhere in the header, in any letter case.
    if (accepted) FUZZ_CHECK(ToLowerText(value).find("gzip") != std::string::npos);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Every check draws from this one provider in a fixed order. Reordering the calls changes what
    // each saved input tests.
    FuzzedDataProvider input(data, size);
    const std::string range = input.ConsumeRandomLengthString(80);
    const int64_t fileSize = FileSize(input);
    CheckRange(range, fileSize);
    CheckAcceptEncoding(input.ConsumeRandomLengthString(120));
    CheckConditions(input);
    return 0;
}
