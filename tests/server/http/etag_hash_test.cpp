/*
 * Pins EtagHash to fixed unsigned results for a few byte strings, so any change to the hash shows
 * up here.
 */
#include "http/etag_hash.h"

#include <gtest/gtest.h>

TEST(EtagHash, Values) {
    EXPECT_EQ(EtagHash(""), 0u);
    EXPECT_EQ(EtagHash("abc"), 99267u);
    EXPECT_EQ(EtagHash("\xFF"), 256u);
    // Wraps in unsigned 32-bit arithmetic.
    EXPECT_EQ(EtagHash(std::string("\xDBh/+`|$")), 0x80000000u);
}
