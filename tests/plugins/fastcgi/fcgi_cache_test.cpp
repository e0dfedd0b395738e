/*
 * Exercises the FastCGI name-value pair encoding that FCGI_Param builds, and PairSizeAt, which
 * measures the single pair at an offset. It also exercises FCGI_Cache moving its leading bytes
 * onto another cache.
 */
#include "fcgi_cache.h"

#include <gtest/gtest.h>

TEST(FCGI_Param, PairLengthsOfOneAndFourBytes) {
    // A length below 128 takes one byte; from 128 on it takes four bytes with the top bit set, as
    // in the FastCGI pair format. For example, 300 is 0x12C, written 80 00 01 2C.
    struct Case {
        size_t nameLength;
        size_t valueLength;
        std::string lengths;
    } cases[] = {
        {1, 0, std::string("\x01\x00", 2)},
        {4, 127, "\x04\x7F"},
        {4, 128, std::string("\x04\x80\x00\x00\x80", 5)},
        {128, 1, std::string("\x80\x00\x00\x80\x01", 5)},
        {300, 70000, std::string("\x80\x00\x01\x2C\x80\x01\x11\x70", 8)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.nameLength << "/" << c.valueLength);
        FCGI_Param params;
        std::string name(c.nameLength, 'N'), value(c.valueLength, 'v');
        params.AddParam(name, value);
        EXPECT_EQ(params.Bytes(), c.lengths + name + value);
        // At offset 0 the one pair spans the whole buffer, its length bytes included.
        EXPECT_EQ(PairSizeAt(params.Bytes(), 0), params.Length());
    }
}

TEST(FCGI_Param, EmptyNameAddsNothing) {
    FCGI_Param params;
    // An empty name adds nothing, while an empty value still gives both length bytes and the name.
    params.AddParam("", "value");
    EXPECT_EQ(params.Length(), 0u);
    params.AddParam("A", "");
    EXPECT_EQ(params.Bytes(), std::string("\x01\x00" "A", 3));
}

TEST(FCGI_Param, PairSizeOfTruncatedPairsIsZero) {
    FCGI_Param params;
    params.AddParam("NAME", std::string(200, 'x'));
    const std::string& pairs = params.Bytes();
    // Every cut, from no bytes to one short of the pair, gives 0, the result for an incomplete
    // pair.
    for (size_t cut : {size_t(0), size_t(1), size_t(3), size_t(5), pairs.size() - 1}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(PairSizeAt(pairs.substr(0, cut), 0), 0u);
    }
    params.AddParam("B", "2");
    EXPECT_EQ(PairSizeAt(params.Bytes(), pairs.size() - 4), 0u + 4);
}

TEST(FCGI_Cache, TakeFront) {
    FCGI_Cache cache;
    cache.Append("0123456789", 10);
    FCGI_Cache front;
    // TakeFront moves up to the given count from the front of cache onto the end of front. Asking
    // for 100 when 6 remain moves all 6.
    cache.TakeFront(front, 4);
    EXPECT_EQ(front.Bytes(), "0123");
    EXPECT_EQ(cache.Bytes(), "456789");
    cache.TakeFront(front, 100);
    EXPECT_EQ(front.Bytes(), "0123456789");
    EXPECT_EQ(cache.Length(), 0u);
    front.Clear();
    EXPECT_EQ(front.Length(), 0u);
}
