/*
 * Checks how request targets are decoded, split and judged against fixed tables of expected
 * results. PercentDecode turns %XX escapes into bytes, accepting either hex case. It copies '+'
 * and any malformed or incomplete escape unchanged. SplitRequestUri decodes only the path and
 * turns it into a backslash-delimited directory, a file name and a query. Decoded UTF-8 path bytes
 * come out in GBK, as the table below shows. DecodeRequestPath feeds CheckRequestPath, which
 * returns one of three PathVerdict values for each target.
 */
#include "http/request_uri.h"

#include <gtest/gtest.h>

// GBK: "中文" is D6 D0 CE C4 (UTF-8 E4 B8 AD E6 96 87); U+4E57 is 81 5C in GBK,
// a two-byte character whose second byte is a backslash (UTF-8 E4 B9 97).

TEST(PercentDecode, Cases) {
    // Each row pairs an input with its decoded form. In "%%41" the first '%' starts no valid
    // escape, so it is copied and the scan resumes at the next byte, leaving "%41" to decode to
    // "A".
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"%41", "A"},           {"%4a", "J"},       {"%4A%4a", "JJ"},   {"a%00b", "ab"},
        {"a+b", "a+b"},         {"%20", " "},       {"%2e%2E", ".."},   {"%", "%"},
        {"%4", "%4"},           {"100%", "100%"},   {"%zz1", "%zz1"},   {"%%41", "%A"},
        {"%E4%B8%AD", "\xE4\xB8\xAD"},
    };
    for (const auto& c : cases) {
        // Puts the input into any failure message, so a failing row can be told from the others.
        SCOPED_TRACE(c.in);
        EXPECT_EQ(PercentDecode(c.in), c.out);
    }
}

TEST(SplitRequestUri, Cases) {
    // In every row the directory starts and ends with a backslash, so the root "/" gives a lone
    // backslash and an empty file name.
    const struct {
        const char* uri;
        // A segment of two or more dots shrinks to a single "." instead of being resolved, as
        // "/a/../b/" and "/a/..../b/c" show. Empty segments from "//" vanish, and a decoded "%2F"
        // separates segments like a raw slash.
        const char* directory;
        const char* fileName;
        // The query is decoded and then cut at its first '?'. In "/s.php?a=%41+b%20c&d=%3F&e=1"
        // the "%3F" becomes '?', so the query ends at "a=A+b c&d=". '+' is left as it is.
        const char* query;
        // The raw query is everything after the first '?' of the target, undecoded. "/p?x=1?y=2"
        // gives "x=1?y=2" here but "x=1" as the query.
        const char* rawQuery;
    } cases[] = {
        {"/", "\\", "", "", ""},
        {"/index.html", "\\", "index.html", "", ""},
        {"/a/b/c.txt?x=1", "\\a\\b\\", "c.txt", "x=1", "x=1"},
        {"/a/../b/", "\\a\\.\\b\\", "", "", ""},
        {"/sub/./a.txt", "\\sub\\.\\", "a.txt", "", ""},   // a "." name stays
        {"/a/..../b/c", "\\a\\.\\b\\", "c", "", ""},
        {"/%2e%2e/x", "\\.\\", "x", "", ""},
        {"/a//b/c", "\\a\\b\\", "c", "", ""},
        {"/a%20b/c%2Ehtml", "\\a b\\", "c.html", "", ""},
        {"/a%2Fb", "\\a\\", "b", "", ""},
        {"/p?x=1?y=2", "\\", "p", "x=1", "x=1?y=2"},
        {"/end?", "\\", "end", "", ""},
        {"/docs/%E4%B8%AD%E6%96%87.txt", "\\docs\\", "\xD6\xD0\xCE\xC4.txt", "", ""},
        {"/%E4%B9%97/a", "\\\x81\x5C\\", "a", "", ""},
        // Only the path is decoded before the split: an escaped "?" stays in the name,
        // and the query keeps its escapes in the raw form.
        {"/a%3Fb?x", "\\", "a?b", "x", "x"},
        {"/s.php?a=%41+b%20c&d=%3F&e=1", "\\", "s.php", "a=A+b c&d=", "a=%41+b%20c&d=%3F&e=1"},
        {"/s.php?name=%E4%B8%AD", "\\", "s.php", "name=\xD6\xD0", "name=%E4%B8%AD"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.uri);
        RequestUriParts parts;
        // ASSERT stops this row at a failed split, since the field checks that follow would only
        // compare unfilled parts.
        ASSERT_TRUE(SplitRequestUri(c.uri, parts));
        EXPECT_EQ(parts.directory, c.directory);
        EXPECT_EQ(parts.fileName, c.fileName);
        EXPECT_EQ(parts.query, c.query);
        EXPECT_EQ(parts.rawQuery, c.rawQuery);
    }
}

// The leading-slash check looks at the raw target, so "%5Cx" fails even though it decodes to a
// backslash, and "?x=1" fails because it has no path at all.
TEST(SplitRequestUri, TargetsWithoutLeadingSlashFailAndLeaveThePartsAlone) {
    for (const char* uri : {"*", "index.html", "", "?x=1", "%5Cx"}) {
        SCOPED_TRACE(uri);
        // The parts are pre-filled so that any write on the failing path would show in the checks
        // below.
        RequestUriParts parts{"d", "f", "q", "r"};
        EXPECT_FALSE(SplitRequestUri(uri, parts));
        EXPECT_EQ(parts.directory, "d");
        EXPECT_EQ(parts.fileName, "f");
        EXPECT_EQ(parts.query, "q");
        EXPECT_EQ(parts.rawQuery, "r");
    }
}

// Request targets as attackers send them, checked after decoding.
TEST(CheckRequestPath, AttackStrings) {
    // kAlias marks a segment ending in '.' or a blank, even a directory segment such as "dir.".
    // kForbidden covers any '..'-style segment of dots or blanks, a final "." segment,
    // backslashes, colons and control bytes. Dots inside a name ("a..b") and "." segments in the
    // middle of the path still give kSafe. Anything after '?' is ignored.
    const struct {
        const char* target;
        PathVerdict verdict;
    } cases[] = {
        {"/", PathVerdict::kSafe},
        {"/index.html", PathVerdict::kSafe},
        {"/a/b/c.txt?x=../../y", PathVerdict::kSafe},
        {"/.well-known/a..b", PathVerdict::kSafe},
        {"/a%20b/c", PathVerdict::kSafe},
        {"/%E4%B8%AD%E6%96%87/x.html", PathVerdict::kSafe},
        {"/%E4%B9%97/x", PathVerdict::kSafe},           // second byte 0x5C inside a character
        {"/%E4%B9%97", PathVerdict::kSafe},
        {"/a//b", PathVerdict::kSafe},
        {"/../x", PathVerdict::kForbidden},
        {"/a/../../x", PathVerdict::kForbidden},
        {"/%2e%2e%2fwindows/win.ini", PathVerdict::kForbidden},
        {"/%2e%2e/%2e%2e/x", PathVerdict::kForbidden},
        {"/..%2f..%2fx", PathVerdict::kForbidden},
        {"/./x", PathVerdict::kSafe},
        {"/a/%2e/./b/", PathVerdict::kSafe},
        {"/a/.", PathVerdict::kForbidden},
        {"/a/./../x", PathVerdict::kForbidden},
        {"/a/...", PathVerdict::kForbidden},
        {"/..%20/x", PathVerdict::kForbidden},
        {"/. /x", PathVerdict::kForbidden},
        {"/..%2e/x", PathVerdict::kForbidden},
        {"/%5c..%5cx", PathVerdict::kForbidden},
        {"/a%5cb", PathVerdict::kForbidden},
        {"/a\\..\\b", PathVerdict::kForbidden},
        {"/a/..\\..\\b", PathVerdict::kForbidden},
        {"/x.php%3a%3a$DATA", PathVerdict::kForbidden},
        {"/x.php::$DATA", PathVerdict::kForbidden},
        {"/c%3a/windows", PathVerdict::kForbidden},
        {"/a%01b", PathVerdict::kForbidden},
        {"/a%0d%0aSet-Cookie", PathVerdict::kForbidden},
        {"/a%7f", PathVerdict::kForbidden},
        {"/a%09/b", PathVerdict::kForbidden},
        {"/index.html.", PathVerdict::kAlias},
        {"/index.html%20", PathVerdict::kAlias},
        {"/x.php.%20.", PathVerdict::kAlias},
        {"/dir./x", PathVerdict::kAlias},
        {"/%E4%B8%AD.", PathVerdict::kAlias},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        // The target is decoded first, so escaped dots, slashes, backslashes and colons are judged
        // as the bytes they stand for.
        EXPECT_EQ(CheckRequestPath(DecodeRequestPath(c.target)), c.verdict);
    }
}

// A colon or a control byte after a byte of 0x81 or above is still refused:
// no code page has them as the second byte of a character.
TEST(CheckRequestPath, ColonAfterAHighByte) {
    EXPECT_EQ(CheckRequestPath("/caf\xE9:stream"), PathVerdict::kForbidden);
    EXPECT_EQ(CheckRequestPath("/caf\xE9\x0A"), PathVerdict::kForbidden);
    // This passes because the 0x5C here is the second byte of a two-byte GBK character (81 5C),
    // not a separator.
    EXPECT_EQ(CheckRequestPath("/\xD6\xD0\xCE\xC4/\x81\x5C"), PathVerdict::kSafe);
}

TEST(CheckRequestPath, OverlongDotsDoNotBecomeParentFolders) {
    // "%c0%ae" is the overlong two-byte UTF-8 form of '.'. Decoding must not yield a dot from it,
    // so no ".." appears and the path passes.
    Text decoded = DecodeRequestPath("/%c0%ae%c0%ae/%c0%ae%c0%ae/x");
    EXPECT_EQ(decoded.find(".."), Text::npos) << decoded;
    EXPECT_EQ(CheckRequestPath(decoded), PathVerdict::kSafe);
}
