/*
 * Checks three helpers that read a raw request head: HeaderLines cuts the text after the request
 * line at each CR LF, ReadHeaderField splits one line at ": ", and FramingName takes the
 * lower-cased bytes before the first colon.
 */
#include "http/header_lines.h"

#include <gtest/gtest.h>

TEST(HeaderLines, LinesAfterTheRequestLine) {
    using V = std::vector<Text>;
    EXPECT_EQ(HeaderLines("GET / HTTP/1.1\r\nHost: a\r\nX: b\r\n\r\n"), V({"Host: a", "X: b", ""}));
    // Splitting goes on past the blank line, so bytes after it come back as further lines.
    EXPECT_EQ(HeaderLines("GET / HTTP/1.1\r\nHost: a\r\n\r\nbody: c"), V({"Host: a", "", "body: c"}));
    EXPECT_EQ(HeaderLines("GET / HTTP/1.1\r\n\r\n"), V{""});
    // Without any CR LF there is only a request line, so no lines follow it.
    EXPECT_EQ(HeaderLines("GET / HTTP/1.1"), V{});
    // Lines end at CR LF only, also after a byte that could lead a two-byte character.
    EXPECT_EQ(HeaderLines("GET / HTTP/1.1\r\nA: \xD6\r\nB: c\r\n\r\n"), V({"A: \xD6", "B: c", ""}));
}

TEST(ReadHeaderField, SplitsAtEveryColonAndBlank) {
    struct Case {
        const char* line;
        const char* name;
        const char* value;
        // pieces counts the parts between ": " separators, leaving out an empty last part: "X: a:
        // b" gives 3 but "X: a: " gives 2.
        size_t pieces;
    } cases[] = {
        {"Host: example", "Host", "example", 2},
        {"Host:example", "Host:example", "", 1},
        {"Host:  two blanks", "Host", " two blanks", 2},
        {"Host: ", "Host", "", 1},
        {"X: a: b", "X", "a", 3},
        {"X: a: ", "X", "a", 2},
        {"Time: 10:20", "Time", "10:20", 2},
        // A ": " inside a two-byte character does not split.
        {"X: \xD6: y", "X", "\xD6: y", 2},
        {"", "", "", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        HeaderField field = ReadHeaderField(c.line);
        EXPECT_EQ(field.name, c.name);
        EXPECT_EQ(field.value, c.value);
        EXPECT_EQ(field.pieces, c.pieces);
    }
}

TEST(FramingName, BytesBeforeTheFirstColonLowerCased) {
    EXPECT_EQ(FramingName("Content-Length: 5"), "content-length");
    // Nothing is trimmed, so a blank before the colon stays in the name.
    EXPECT_EQ(FramingName("Content-Length :5"), "content-length ");
    EXPECT_EQ(FramingName("no colon"), "");
}
