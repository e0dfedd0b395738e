// The management program's text routines: the memory text and its
// rounding, "#" filling, blank trimming and the last backslash of a path,
// each with GBK double-byte characters where they matter.
#include "gui_text.h"

#include <gtest/gtest.h>

namespace {

const uint64_t kMiB = 1048576;

TEST(MemoryUsageText, RoundsToHundredthsWithHalvesAwayFromZero) {
    struct Case {
        uint64_t total, available;
        unsigned load;
        const char* expected;
    } cases[] = {
        {16384 * kMiB, 10240 * kMiB, 37, "系统内存：6144.00 MB/16384 MB，使用率：37%"},
        // 0.005 MiB (5242.88 bytes) rounds up, just below it rounds down.
        {kMiB * 2, kMiB * 2 - 5243, 1, "系统内存：0.01 MB/2 MB，使用率：1%"},
        {kMiB * 2, kMiB * 2 - 5242, 1, "系统内存：0.00 MB/2 MB，使用率：1%"},
        {kMiB * 3, kMiB + kMiB / 2, 50, "系统内存：1.50 MB/3 MB，使用率：50%"},
        // 0.995 MiB becomes 1.00, and the total keeps only whole MiB.
        {kMiB * 3 + kMiB / 2, kMiB * 3 + kMiB / 2 - (kMiB * 995 / 1000 + 1), 9, "系统内存：1.00 MB/3 MB，使用率：9%"},
        {0, 0, 0, "系统内存：0.00 MB/0 MB，使用率：0%"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(MemoryUsageText(c.total, c.available, c.load), c.expected) << c.expected;
    }
}

TEST(ReplaceHash, FillsEveryHashOutsideDoubleByteCharacters) {
    EXPECT_EQ(ReplaceHash("关于 #", "Varne/0.3.1"), "关于 Varne/0.3.1");
    EXPECT_EQ(ReplaceHash("# 配置设置。", "X"), "X 配置设置。");
    EXPECT_EQ(ReplaceHash("-\r\n#\r\n-", ""), "-\r\n\r\n-");
    EXPECT_EQ(ReplaceHash("no mark", "X"), "no mark");
}

TEST(TrimSpaces, RemovesSpacesAndIdeographicSpacesAtBothEnds) {
    EXPECT_EQ(TrimSpaces("  \xA1\xA1text \xA1\xA1 "), "text");
    EXPECT_EQ(TrimSpaces("a b"), "a b");
    EXPECT_EQ(TrimSpaces(" \xA1\xA1 "), "");
    // A1 A1 as the second half of a character and the first of the next is no blank.
    EXPECT_EQ(TrimSpaces("\xB0\xA1\xA1\xA2"), "\xB0\xA1\xA1\xA2");
    EXPECT_EQ(TrimSpaces("x\r\n"), "x\r\n");
}

TEST(LastBackslash, SkipsTrailBytesThatLookLikeBackslashes) {
    // 0x5C is a valid GBK trail byte ("\x95\x5C").
    EXPECT_EQ(LastBackslash("C:\\dir\\\x95\x5C.exe"), 6u);
    EXPECT_EQ(LastBackslash("C:\\a\\b"), 4u);
    EXPECT_EQ(LastBackslash("name"), std::string::npos);
}

TEST(SameTextIgnoringCase, FoldsAsciiLettersOnly) {
    EXPECT_TRUE(SameTextIgnoringCase("A.Com", "a.com"));
    EXPECT_FALSE(SameTextIgnoringCase("a.com", "a.com.cn"));
    EXPECT_FALSE(SameTextIgnoringCase("a.com", "b.com"));
    // The trail byte 0x41 ("A") of a double-byte character is not folded.
    EXPECT_TRUE(SameTextIgnoringCase("\x81\x41x", "\x81\x41X"));
    EXPECT_FALSE(SameTextIgnoringCase("\x81\x41", "\x81\x61"));
}

TEST(IsUsableSiteName, RefusesWhatIsNoPlainFileName) {
    struct Case {
        const char* name;
        bool usable;
    } cases[] = {
        {"blog", true}, {"我的网站", true}, {"a.b", true}, {" x ", true}, {"com10", true}, {"console", true},
        // 0x5C and 0x7C as trail bytes are parts of characters, not separators.
        {"\x95\x5C", true}, {"\x81\x7C", true},
        {"", false}, {"..\\Config\\Varne", false}, {"a/b", false}, {"c:x", false}, {"a*", false}, {"a?", false},
        {"a\"b", false}, {"<a>", false}, {"a|b", false}, {".hidden", false}, {"a\tb", false},
        {"CON", false}, {"nul", false}, {"Com1", false}, {"LPT9", false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(IsUsableSiteName(c.name), c.usable) << c.name;
    }
}

TEST(ContainsTextIgnoringCase, FindsTheWordOnCharacterBoundariesOnly) {
    struct Case {
        const char* text;
        bool expected;
    } cases[] = {
        {"Varne/0.3.1", true},
        {"varne/0.4.0\r\n", true},
        {"新版 VARNE 1.0", true},
        {"vArNe", true},
        {"Varn", false},
        {"", false},
        {"<html>Not Found</html>", false},
        // "\x81" + "Varne" is one GBK character followed by "arne".
        {"\x81Varne", false},
        {"\x81VVarne", true},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ContainsTextIgnoringCase(c.text, "Varne"), c.expected) << c.text;
    }
}

}  // namespace
