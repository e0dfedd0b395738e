/*
 * Checks that AcceptsGzip is true when gzip or x-gzip is a whole item of the list, in any case and
 * with any spaces around it, unless its q parameter reads as zero (q=0, Q=0.0, q=0.000). A "*"
 * item, an empty value or a longer name containing gzip does not count.
 */
#include "http/accept_encoding.h"

#include <gtest/gtest.h>

TEST(AcceptsGzip, OnlyWhenGzipIsNamedWithoutAZeroQuality) {
    struct Case {
        const char* value;
        bool accepted;
    } cases[] = {
        {"gzip", true},
        {"gzip, deflate, br", true},
        {"deflate, GZIP", true},
        {"  gzip  ", true},
        {"x-gzip", true},
        {"gzip;q=0.5", true},
        {"gzip; q=1.0", true},
        {"br;q=0, gzip", true},
        {"gzip;level=1;q=0.001", true},
        {"", false},
        {"identity", false},
        {"deflate, br", false},
        {"*", false},
        {"gzip;q=0", false},
        {"gzip; Q=0.0", false},
        {"gzip;q=0.000", false},
        {"deflate, gzip ; q=0", false},
        {"gzipped", false},
        {"nogzip", false},
        {"identity;q=1, *;q=0", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AcceptsGzip(c.value), c.accepted);
    }
}
