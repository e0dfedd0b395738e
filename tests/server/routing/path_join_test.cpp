#include "routing/path_join.h"

#include <gtest/gtest.h>

TEST(PathJoin, RootAndPathMeetAtExactlyOneSeparator) {
    struct Case {
        const char* root;
        const char* path;
        const char* joined;
    } cases[] = {
        {"C:\\site", "\\a\\b.php", "C:\\site\\a\\b.php"},
        {"C:\\site\\", "\\a\\b.php", "C:\\site\\a\\b.php"},
        {"C:\\site", "a\\b.php", "C:\\site\\a\\b.php"},
        {"C:\\site\\", "a\\b.php", "C:\\site\\a\\b.php"},
        {"C:\\site\\", "/a/b.php", "C:\\site\\a/b.php"},
        {"C:\\site/", "/index.php", "C:\\site\\index.php"},
        {"C:\\site\\\\", "\\\\x.php", "C:\\site\\x.php"},
        // A whole drive as the root.
        {"C:\\", "\\a\\b.php", "C:\\a\\b.php"},
        // The request for the root names the root's folder.
        {"C:\\site\\", "\\", "C:\\site\\"},
        {"C:\\site", "", "C:\\site\\"},
    };
    for (const Case& c : cases) EXPECT_EQ(JoinRootAndPath(c.root, c.path), c.joined) << c.root << " + " << c.path;
}

TEST(PathJoin, SecondByteOfAGbkCharacterIsNotASeparator) {
    // 0x95 0x5C is one GBK character whose second byte is the code of "\".
    const std::string root = "C:\\\x95\x5C";
    EXPECT_EQ(JoinRootAndPath(root, "\\a.php"), root + "\\a.php");
    EXPECT_EQ(JoinRootAndPath(root + "\\", "\\a.php"), root + "\\a.php");
}
