/*
 * Checks Range handling for file replies in steps. ParseRange reads the header's first range into
 * a RangeSpec, and ResolveRange fits it to the file size as a whole, partial or unsatisfiable
 * reply. IfRangeAllows decides from If-Range whether the range may be used, and SetRangeHeaders
 * writes the status, Content-Range and Content-Length.
 */
#include "http/byte_range.h"

#include <gtest/gtest.h>

TEST(ByteRange, ParseRangeReadsTheFirstRangeOnly) {
    struct Case {
        const char* value;
        bool ranged, suffix;
        int64_t start, end;
    } cases[] = {
        {"", false, false, 0, 0},
        {"bytes=500-", true, false, 500, 0},
        {"bytes=500-599", true, false, 500, 599},
        {"bytes=0-", false, false, 0, 0},
        {"bytes=0-499", false, false, 0, 0},
        {"bytes=-500", true, true, 0, 500},
        {"bytes=-0", true, true, 0, 0},
        {"bytes=00-10", true, false, 0, 10},
        {"bytes=5-10,20-30", true, false, 5, 0},
        {"bytes=5-0", true, false, 5, 0},
        {"items= 7- 9", true, false, 7, 9},
        {"bytes=+7-9", true, false, 7, 9},
        {"bytes 500-", false, false, 0, 0},
        {"bytes=1-2=3", false, false, 0, 0},
        {"bytes=", false, false, 0, 0},
        {"bytes=abc-def", true, false, 0, 0},
        {"bytes=99999999999999999999999-", true, false, INT64_MAX, 0},
    };
    // bytes=0- and bytes=0-499 give no range while bytes=00-10 does, and an end of 0 stands for an
    // open end. The unit before "=" is not checked. A value without "=", or with two, is no range.
    // Unreadable digits give 0, and a start too big for int64 stops at INT64_MAX.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        RangeSpec asked = ParseRange(c.value);
        EXPECT_EQ(asked.ranged, c.ranged);
        EXPECT_EQ(asked.suffix, c.suffix);
        EXPECT_EQ(asked.start, c.start);
        EXPECT_EQ(asked.end, c.end);
    }
}

TEST(ByteRange, ResolveClampsRefusesAndIgnores) {
    struct Case {
        const char* value;
        int64_t size;
        RangeKind kind;
        int64_t first, last;
    } cases[] = {
        {"bytes=500-", 1000, RangeKind::kPartial, 500, 999},
        {"bytes=500-599", 1000, RangeKind::kPartial, 500, 599},
        {"bytes=999-", 1000, RangeKind::kPartial, 999, 999},
        {"bytes=900-5000", 1000, RangeKind::kPartial, 900, 999},      // end clamped to the last byte
        {"bytes=1000-", 1000, RangeKind::kUnsatisfiable, 0, 0},       // start past the last byte
        {"bytes=1000-2000", 1000, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=99999999999999999999999-", 1000, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=-100", 1000, RangeKind::kPartial, 900, 999},          // the last 100 bytes
        {"bytes=-1000", 1000, RangeKind::kPartial, 0, 999},
        {"bytes=-5000", 1000, RangeKind::kPartial, 0, 999},
        {"bytes=-0", 1000, RangeKind::kUnsatisfiable, 0, 0},
        {"bytes=10-5", 1000, RangeKind::kWhole, 0, 0},                // end before start: ignored
        {"bytes=2000-1000", 1000, RangeKind::kWhole, 0, 0},
        {"bytes=5-0", 1000, RangeKind::kPartial, 5, 999},
        {"bytes=0-99", 1000, RangeKind::kWhole, 0, 0},
        {"bytes=5-", 0, RangeKind::kWhole, 0, 0},                     // nothing to range over
        {"bytes=-5", 0, RangeKind::kWhole, 0, 0},
        {"", 1000, RangeKind::kWhole, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " over " << c.size);
        // An end past the file is clamped to size-1, and a start at or past size is unsatisfiable.
        // A suffix -N gives the last N bytes: -100 over 1000 gives 900 to 999, and -5000 gives 0
        // to 999. A suffix of -0 is unsatisfiable. An end before the start, or an empty file,
        // leaves the whole reply.
        ByteRange range = ResolveRange(ParseRange(c.value), c.size);
        EXPECT_EQ(range.kind, c.kind);
        if (c.kind == RangeKind::kPartial) {
            EXPECT_EQ(range.first, c.first);
            EXPECT_EQ(range.last, c.last);
        }
    }
}

TEST(ByteRange, IfRangeMustNameTheCurrentVersionExactly) {
    const Text etag = "\"123:m45\"", modified = "Sat, 12 Dec 2026 13:49:36 GMT";
    struct Case {
        const char* ifRange;
        bool allows;
    } cases[] = {
        {"", true},
        {"\"123:m45\"", true},
        {"Sat, 12 Dec 2026 13:49:36 GMT", true},
        {"\"123:m46\"", false},
        {"W/\"123:m45\"", false},
        {"Sat, 12 Dec 2026 13:49:37 GMT", false},
        {"Saturday, 12-Dec-26 13:49:36 GMT", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.ifRange);
        // Only an empty If-Range, the exact entity tag or the exact date text allows the range; a
        // weak tag, or the same time in another date format, refuses it.
        EXPECT_EQ(IfRangeAllows(c.ifRange, etag, modified), c.allows);
    }
}

TEST(ByteRange, RangeHeaders) {
    HeaderSet partial;
    // Content-Length is last-first+1, here 999-500+1 = 500, and the total size follows the slash
    // in Content-Range.
    SetRangeHeaders(partial, ByteRange{RangeKind::kPartial, 500, 999}, 1000);
    EXPECT_EQ(partial.status, "206 Partial Content");
    EXPECT_EQ(partial.contentRange, "bytes 500-999/1000");
    EXPECT_EQ(partial.contentLength, "500");

    HeaderSet refused;
    // A refused range carries "*" in place of the byte positions and a zero length.
    SetRangeHeaders(refused, ByteRange{RangeKind::kUnsatisfiable, 0, 0}, 1000);
    EXPECT_EQ(refused.status, "416 Range Not Satisfiable");
    EXPECT_EQ(refused.contentRange, "bytes */1000");
    EXPECT_EQ(refused.contentLength, "0");

    HeaderSet big;
    // Values beyond 32 bits must come out in full: 6442450943-4294967296+1 = 2147483648, one more
    // than INT32_MAX.
    SetRangeHeaders(big, ByteRange{RangeKind::kPartial, 4294967296LL, 6442450943LL}, 6442450944LL);
    EXPECT_EQ(big.contentRange, "bytes 4294967296-6442450943/6442450944");
    EXPECT_EQ(big.contentLength, "2147483648");
}
