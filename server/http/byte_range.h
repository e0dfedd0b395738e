// The Range request header: what a client asked for, and which bytes of a
// file of known size answer it.
#pragma once
#include <cstdint>

#include "common/text.h"
#include "http/header_set.h"

// A Range value as the client wrote it, before the file's size is known.
struct RangeSpec {
    bool ranged = false;
    bool suffix = false;  // "bytes=-N": the last N bytes, N held in end
    int64_t start = 0;
    int64_t end = 0;      // last byte; 0 means up to the end of the file
};

// Never fails. Only the first range of a list is read, and a first number
// of exactly "0" asks for the whole file.
RangeSpec ParseRange(const Text& value);

enum class RangeKind { kWhole, kPartial, kUnsatisfiable };

struct ByteRange {
    RangeKind kind = RangeKind::kWhole;
    int64_t first = 0;
    int64_t last = 0;
};

// Applies the range to bytes of the given size: an end past the last byte is
// clamped, a start past it cannot be satisfied, a range whose end lies before
// its start is ignored, and a range over no bytes at all is ignored.
ByteRange ResolveRange(const RangeSpec& asked, int64_t size);

// True when the range may be honoured: no If-Range value, or one that names
// the current ETag or Last-Modified exactly.
bool IfRangeAllows(const Text& ifRange, const Text& etag, const Text& lastModified);

// Status, Content-Range and Content-Length of a partial (206) or
// unsatisfiable (416) reply over bytes of the given size.
void SetRangeHeaders(HeaderSet& response, const ByteRange& range, int64_t size);
