#include "output_buffer.h"

#include <gtest/gtest.h>

#include <string>

TEST(OutputBuffer, GrowsAcrossPiecesAndRefusesWhatCannotBeHeld) {
    OutputBuffer buffer;
    std::string expected;
    for (int i = 0; i < 50; ++i) {
        std::string piece(10240, static_cast<char>('a' + i % 26));
        ASSERT_TRUE(buffer.Append(piece.data(), piece.size()));
        expected += piece;
    }
    EXPECT_EQ(expected, std::string(buffer.Data(), buffer.Size()));
    // A size no memory can hold is refused and the bytes held stay as they were.
    EXPECT_FALSE(buffer.Append(expected.data(), static_cast<size_t>(-1) / 2 + 1));
    EXPECT_EQ(expected, std::string(buffer.Data(), buffer.Size()));
}
