/*
 * Checks ToUtf8 on non-ASCII text, plain ASCII text and an empty string.
 */
#include "utf8_text.h"

#include <gtest/gtest.h>

TEST(Utf8Text, AnsiTextToUtf8) {
    EXPECT_EQ(ToUtf8("发生了错误"), "\xE5\x8F\x91\xE7\x94\x9F\xE4\xBA\x86\xE9\x94\x99\xE8\xAF\xAF");
    EXPECT_EQ(ToUtf8("abc"), "abc");
    EXPECT_EQ(ToUtf8(""), "");
}
