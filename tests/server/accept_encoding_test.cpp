/*
 * Checks AcceptsGzip: gzip or x-gzip in any case, or *, is accepted unless its q is zero. An
 * explicit gzip entry overrides *, so "gzip;q=0, *" is refused, and near names such as gzipx do
 * not match.
 */
#include "accept_encoding.h"

#include <gtest/gtest.h>

TEST(AcceptsGzip, Cases) {
    const struct {
        const char* value;
        bool accepts;
    } cases[] = {
        {"", false},
        {"identity", false},
        {"gzip", true},
        {"GZIP", true},
        {"deflate, gzip, br", true},
        {"x-gzip", true},
        {"gzip;q=0", false},
        {"gzip; q=0.000", false},
        {"gzip;q=0.5", true},
        {"gzip;Q=1", true},
        {"gzipx", false},
        {"deflate", false},
        {"*", true},
        {"*;q=0", false},
        {"gzip;q=0, *", false},
        {"identity, *;q=0.1", true},
        {"br;q=1.0, gzip;q=0.8, *;q=0.1", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.value);
        EXPECT_EQ(AcceptsGzip(c.value), c.accepts);
    }
}
