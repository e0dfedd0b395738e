#include "common/text.h"

#include <gtest/gtest.h>

// GBK: 0xD6 0xD0 is one character; 0x81..0xFE lead bytes, trail 0x40..0xFE.
// "\x81\x61" is a two-byte character whose second byte is the letter a.

struct FindCase {
    const char* text;
    const char* pattern;
    int start;
    bool ignoreCase;
    int expected;
};

TEST(FindText, Cases) {
    const FindCase cases[] = {
        {"", "a", 1, false, -1},
        {"abc", "", 1, false, -1},
        {"abcabc", "bc", 1, false, 2},
        {"abcabc", "bc", 3, false, 5},
        {"abcabc", "bc", -5, false, 2},
        {"abcabc", "bc", 6, false, -1},
        {"abc", "abcd", 1, false, -1},
        {"ABC", "b", 1, false, -1},
        {"ABC", "b", 1, true, 2},
        {"GET / HTTP/1.1", "/WORKER", 1, true, -1},
        {"x /Worker y", "/worker", 1, true, 3},
        // A match that starts on the second byte of a two-byte character is skipped.
        {"\x81\x61" "a", "a", 1, false, 3},
        {"\x81\x61", "a", 1, false, -1},
        // 0x80 and 0xFF are no lead bytes: single bytes.
        {"\x80" "a", "a", 1, false, 2},
        {"\xFF" "a", "a", 1, false, 2},
        {"\xFE" "a", "a", 1, false, -1},
        // Case folding never applies to bytes of 0x80 and above.
        {"\xD6\xD0", "\xD6\xD0", 1, true, 1},
        // With case folding the second byte of a pair must match exactly.
        {"\x81" "A", "\x81" "a", 1, true, -1},
        {"\x81" "a", "\x81" "a", 1, true, 1},
        // A pattern that ends with a lone lead byte is accepted.
        {"x\x81", "x\x81", 1, true, 1},
    };
    for (const FindCase& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=" << c.text << " pattern=" << c.pattern << " start=" << c.start);
        EXPECT_EQ(FindText(c.text, c.pattern, c.start, c.ignoreCase), c.expected);
    }
}

TEST(FindTextReverse, Cases) {
    struct Case {
        const char* text;
        const char* pattern;
        int start;
        bool startGiven;
        bool ignoreCase;
        int expected;
    } cases[] = {
        {"a.b.c", ".", 0, false, false, 4},
        {"a.b.c", ".", 3, true, false, 2},
        {"a.b.c", ".", 1, true, false, -1},
        {"a.b.c", ".", 0, true, false, -1},
        {"a.b.c", ".", 99, true, false, 4},
        {"a.b.c", "", 0, false, false, -1},
        {"/dir/file", "/", 0, false, false, 5},
        {"ABC", "b", 0, false, true, 2},
        {"ABC", "b", 0, false, false, -1},
        // The last "a" sits on the second byte of a pair: the search goes on towards the start.
        {"a\x81" "a", "a", 0, false, false, 1},
        {"\x81\x61", "a", 0, false, false, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "text=" << c.text << " start=" << c.start);
        EXPECT_EQ(FindTextReverse(c.text, c.pattern, c.start, c.startGiven, c.ignoreCase), c.expected);
    }
}

TEST(CaseFolding, ChangesAsciiLettersOnlyAndStepsOverPairs) {
    EXPECT_EQ(ToUpperText("abc-XYZ 09"), "ABC-XYZ 09");
    EXPECT_EQ(ToLowerText("ABC-xyz"), "abc-xyz");
    // A lead byte (0x81 to 0xFE) starts a pair: the "a" after it stays.
    EXPECT_EQ(ToUpperText("\x81" "aa"), "\x81" "aA");
    EXPECT_EQ(ToUpperText("\xFE" "aa"), "\xFE" "aA");
    // 0x80 and 0xFF stand alone, as in searches.
    EXPECT_EQ(ToUpperText("\x80" "ab"), "\x80" "AB");
    EXPECT_EQ(ToUpperText("\xFF" "ab"), "\xFF" "AB");
    EXPECT_EQ(ToLowerText("\xD6\xD0" "A"), "\xD6\xD0" "a");
    // A lone lead byte at the end is copied.
    EXPECT_EQ(ToUpperText("a\x90"), "A\x90");
}

TEST(SplitText, PiecesAndEmptyPieces) {
    using V = std::vector<Text>;
    EXPECT_EQ(SplitText("", ","), V{});
    EXPECT_EQ(SplitText("a", ","), V{"a"});
    EXPECT_EQ(SplitText("a,b", ","), V({"a", "b"}));
    EXPECT_EQ(SplitText(",a,,b,", ","), V({"", "a", "", "b"}));
    EXPECT_EQ(SplitText("a,", ","), V{"a"});
    EXPECT_EQ(SplitText("a,,", ","), V({"a", ""}));
    EXPECT_EQ(SplitText(",", ","), V{""});
    EXPECT_EQ(SplitText("php", ""), V{"php"});
    EXPECT_EQ(SplitText(" a , b", ","), V({" a ", " b"}));
    EXPECT_EQ(SplitText("k\r\nv\r\n", "\r\n"), V({"k", "v"}));
    // The second byte of a pair is never taken as the delimiter.
    EXPECT_EQ(SplitText("\x81,x,y", ","), V({"\x81,x", "y"}));
    EXPECT_EQ(SplitText("\xB1\xED=\xCD\xBC", "="), V({"\xB1\xED", "\xCD\xBC"}));
    EXPECT_EQ(SplitText("\x80,x,\xFF,y", ","), V({"\x80", "x", "\xFF", "y"}));
    // SplitBytes compares byte by byte.
    EXPECT_EQ(SplitBytes("\x80,x,y", ","), V({"\x80", "x", "y"}));
}

TEST(ReplaceText, EveryOccurrenceCaseSensitiveStepsOverPairs) {
    EXPECT_EQ(ReplaceText("%n/%v %n", "%n", "Varne"), "Varne/%v Varne");
    EXPECT_EQ(ReplaceText("aAa", "a", "b"), "bAb");
    EXPECT_EQ(ReplaceText("aaa", "aa", "b"), "ba");
    EXPECT_EQ(ReplaceText("abc", "", "x"), "abc");
    EXPECT_EQ(ReplaceText("\x81" "aa", "a", "b"), "\x81" "ab");
    EXPECT_EQ(ReplaceText("\x80" "aa", "a", "b"), "\x80" "bb");
}

TEST(TextToInt, BehavesLikeAtoi) {
    struct Case {
        const char* text;
        int32_t expected;
    } cases[] = {
        {"80", 80},       {"", 0},          {"abc", 0},          {"  42", 42},
        {"\t-7", -7},     {"+5", 5},        {"12abc", 12},       {"3.9", 3},
        {"-3.9", -3},     {"- 5", 0},       {"0x10", 0},         {"2147483647", 2147483647},
        {"99999999999", 2147483647},        {"-99999999999", -2147483647 - 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(TextToInt(c.text), c.expected);
    }
}

TEST(IsTrueText, OnlyTheWordTrue) {
    EXPECT_TRUE(IsTrueText("True"));
    EXPECT_TRUE(IsTrueText("TRUE"));
    EXPECT_TRUE(IsTrueText("tRuE"));
    EXPECT_FALSE(IsTrueText("1"));
    EXPECT_FALSE(IsTrueText("yes"));
    EXPECT_FALSE(IsTrueText(""));
    EXPECT_FALSE(IsTrueText(" true"));
}

TEST(TrimBlanks, BlanksAndTabsAtEitherEnd) {
    EXPECT_EQ(TrimBlanks(" \t a b\t "), "a b");
    EXPECT_EQ(TrimBlanks("ab"), "ab");
    EXPECT_EQ(TrimBlanks(" \t "), "");
    EXPECT_EQ(TrimBlanks("\r\nx\r\n"), "\r\nx\r\n");
    EXPECT_EQ(TrimBlanks(" \tx\t ", " "), "\tx\t");
}

TEST(ProgramHeaderLines, LfOrCrLfEndsALine) {
    EXPECT_EQ(ProgramHeaderLines("A: 1\r\nB: 2\nC\r3\r\n"), (std::vector<Text>{"A: 1", "B: 2", "C\r3", ""}));
    EXPECT_EQ(ProgramHeaderLines("\r\n\nlast\r"), (std::vector<Text>{"", "", "last"}));
    EXPECT_EQ(ProgramHeaderLines(""), std::vector<Text>{""});
}
