// The lists of the settings files as the management program reads and
// writes them: appending and removing parts, the extension keys it accepts,
// and the MIME table file as the server reads it.
#include "list_text.h"
#include "mime_file.h"

#include <gtest/gtest.h>

namespace {

// AppendListPart returns the new part alone when the list is empty, and otherwise joins it on with
// a comma. RemoveFirstListPart takes out only the first exact, case-sensitive match. In
// "a.dll,b.dll,a.dll" the second a.dll stays, and "A.dll" is not a match.
TEST(ListParts, AppendAndRemove) {
    EXPECT_EQ(AppendListPart("", "vCGI.dll"), "vCGI.dll");
    EXPECT_EQ(AppendListPart("a.dll", "b.dll"), "a.dll,b.dll");
    EXPECT_EQ(RemoveFirstListPart("a.dll,b.dll,a.dll", "a.dll"), "b.dll,a.dll");
    EXPECT_EQ(RemoveFirstListPart("a.dll", "a.dll"), "");
    EXPECT_EQ(RemoveFirstListPart("A.dll,a.dll", "a.dll"), "A.dll");
    // The comma that goes with the match is the one before it when the match is last (",a.dll"
    // gives ""), and the one after it otherwise (",a.dll,b" gives ",b").
    EXPECT_EQ(RemoveFirstListPart(",a.dll", "a.dll"), "");
    EXPECT_EQ(RemoveFirstListPart(",a.dll,b", "a.dll"), ",b");
    // RemoveListedExtension removes every case-insensitive match, so "php,cgi,PHP,Php" leaves
    // "cgi". Empty parts stay, and the comma before the removed part goes: "php,,cgi" gives
    // "php,".
    EXPECT_EQ(RemoveListedExtension("php,cgi,PHP,Php", "php"), "cgi");
    EXPECT_EQ(RemoveListedExtension("php,,cgi", "cgi"), "php,");
}

// ';' and '[' are refused only at the start ("a;b" and "a[1]" pass, ";php" and "[php" fail).
// Spaces anywhere, '=', commas, dots, path and wildcard characters, control characters and the
// listed high-byte sequences are refused everywhere.
TEST(IsValidExtensionKey, RefusesWhatBreaksTheFileOrTheList) {
    for (const char* good : {"php", "PHP", "php5", "tar_gz", "a-b", "a+b", "a;b", "a[1]", "~x", "\xCD\xF8\xD2\xB3"}) {
        EXPECT_TRUE(IsValidExtensionKey(good)) << good;
    }
    for (const char* bad : {"", "a=b", ",", "php,cgi", ";php", "[php", " php", "php ", "p p", ".php", "a.b", "a\\b",
                            "a/b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b", "a\tb", "a\rb", "\x7F",
                            "\xA1\xA1", "p\xA1\xA1", "\x81", "\x80", "\xFF"}) {
        EXPECT_FALSE(IsValidExtensionKey(bad)) << bad;
    }
}

// The limit is 127 characters: 127 passes and 128 is reported as too long.
TEST(LongerThanServerReads, PastThe127thCharacter) {
    EXPECT_FALSE(LongerThanServerReads(std::string(127, 'a')));
    EXPECT_TRUE(LongerThanServerReads(std::string(128, 'a')));
}

// A header with nothing after it, even with blank lines, is kSectionOnly. A line without '=' still
// counts as loadable. A byte order mark, LF-only endings, a lowercase header, a leading blank line
// and a trailing space each give their own shape.
TEST(ShapeOfMimeFile, TellsWhyTheServerCannotReadIt) {
    struct Case {
        const char* bytes;
        MimeFileShape shape;
    } cases[] = {
        {"", MimeFileShape::kEmpty},
        {"[MimeTypes]", MimeFileShape::kSectionOnly},
        {"[MimeTypes]\r\n\r\n", MimeFileShape::kSectionOnly},
        {"[MimeTypes]\r\npng=image/png", MimeFileShape::kLoadable},
        {"[MimeTypes]\r\nno entry\r\n", MimeFileShape::kLoadable},
        {"\xEF\xBB\xBF[MimeTypes]\r\npng=image/png\r\n", MimeFileShape::kByteOrderMark},
        {"[MimeTypes]\npng=image/png\n", MimeFileShape::kLfLineEnds},
        {"[mimetypes]\r\npng=image/png\r\n", MimeFileShape::kWrongFirstLine},
        {"\r\n[MimeTypes]\r\n", MimeFileShape::kWrongFirstLine},
        {"[MimeTypes] \r\n", MimeFileShape::kWrongFirstLine},
    };
    for (const Case& c : cases) {
        MimeFileShape shape = ShapeOfMimeFile(c.bytes);
        EXPECT_EQ(shape, c.shape) << c.bytes;
        // For every shape, the server reads the file exactly when MimeFileProblem has no text to
        // report.
        EXPECT_EQ(ServerReadsMimeFile(shape), MimeFileProblem(shape).empty()) << c.bytes;
    }
}

// Lines are dropped when splitting on '=' gives other than two parts ("a=b=c") or an empty type
// ("end="). An empty extension ("=text/plain") is kept, and surrounding spaces are not trimmed.
TEST(MimeLinesOf, KeepsLinesOfExactlyTwoPartsWithTheirBlanks) {
    std::vector<MimeLine> lines =
        MimeLinesOf("[MimeTypes]\r\npng=image/png\r\n\r\nno entry\r\na=b=c\r\nend=\r\n=text/plain\r\n x = y \r\n");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0].extension + "|" + lines[0].type, "png|image/png");
    EXPECT_EQ(lines[1].extension + "|" + lines[1].type, "|text/plain");
    EXPECT_EQ(lines[2].extension + "|" + lines[2].type, " x | y ");
}

}  // namespace
