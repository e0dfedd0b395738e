/*
 * Checks conversions between the ANSI code page, kGbkCodePage and UTF-8, using one heading given
 * both as GBK bytes and as UTF-8. The tests expect an ANSI code page that reads those GBK bytes.
 */
#include "common/utf8_text.h"

#include <gtest/gtest.h>

namespace {
// "发生了错误" as GBK bytes and as UTF-8.
const char kGbkHeading[] = "\xB7\xA2\xC9\xFA\xC1\xCB\xB4\xED\xCE\xF3";
const char kUtf8Heading[] = u8"发生了错误";
}  // namespace

TEST(ToUtf8, ConvertsTheAnsiCodePage) {
    Bytes utf8 = ToUtf8(kGbkHeading);
    EXPECT_EQ(utf8.size(), 15u);
    EXPECT_EQ(utf8, kUtf8Heading);
    EXPECT_EQ(ToUtf8(""), "");
    EXPECT_EQ(ToUtf8("plain ASCII\r\n"), "plain ASCII\r\n");
}

TEST(ToUtf8, GbkLiteralsOfTheSourceAreConvertedFromCodePage936) {
    EXPECT_EQ(Text("发生了错误"), kGbkHeading);
    EXPECT_EQ(CodePageToUtf8("发生了错误", kGbkCodePage), kUtf8Heading);
    EXPECT_EQ(CodePageToUtf8("OS信息 : (", kGbkCodePage), u8"OS信息 : (");
    EXPECT_EQ(CodePageToUtf8("", kGbkCodePage), "");
}

TEST(Utf8ToAnsi, ConvertsToTheCodePageAndReplacesInvalidBytes) {
    EXPECT_EQ(Utf8ToAnsi("\xE4\xB8\xAD\xE6\x96\x87"), "\xD6\xD0\xCE\xC4");
    EXPECT_EQ(Utf8ToAnsi("plain"), "plain");
    // An overlong encoding of "." is not a dot.
    Text overlong = Utf8ToAnsi("\xC0\xAE\xC0\xAE");
    // The result must hold no dot and must not be empty, so the invalid bytes are replaced rather
    // than dropped.
    EXPECT_EQ(overlong.find('.'), Text::npos) << overlong;
    EXPECT_FALSE(overlong.empty());
}
