/*
 * Checks ParseRequestHeaders, which reads one finished header block into the HeaderSet slots and
 * reports kParsed, kDrop for a block it will not read, or kBadRequest for one it refuses, and
 * ReadContentLength, which scans the header lines of raw bytes for a single Content-Length.
 * Parsing splits the target into a backslash-form directory, file name and query, keeps both the
 * decoded and the raw query, and fills known header slots by case-insensitive name.
 */
#include "http/request_parser.h"

#include <gtest/gtest.h>

namespace {

// The outcome is checked against expected, yet the slots are returned in every case, so callers
// can look at what a refused block left.
HeaderSet Parse(const Bytes& request, ParseOutcome expected = ParseOutcome::kParsed) {
    HeaderSet headers;
    EXPECT_EQ(ParseRequestHeaders(request, headers), expected);
    return headers;
}

}  // namespace

// The directory is written with backslashes at both ends, and localPath is left empty by parsing.
TEST(ParseRequestHeaders, SimpleGet) {
    HeaderSet h = Parse("GET /a/b.html?x=1 HTTP/1.1\r\nHost: www.example.com\r\n\r\n");
    EXPECT_EQ(h.method, "GET");
    EXPECT_EQ(h.version, "HTTP/1.1");
    EXPECT_EQ(h.directory, "\\a\\");
    EXPECT_EQ(h.fileName, "b.html");
    EXPECT_EQ(h.query, "x=1");
    EXPECT_EQ(h.rawQuery, "x=1");
    EXPECT_EQ(h.target, "/a/b.html?x=1");
    EXPECT_EQ(h.uri, "/a/b.html?x=1");
    EXPECT_EQ(h.host, "www.example.com");
    EXPECT_EQ(h.localPath, "");
}

// uri joins the percent-decoded path and query, %41%26 becoming A&, while rawQuery keeps the
// escapes; with no query, uri has no question mark.
TEST(ParseRequestHeaders, UriSlotUsesTheDecodedPathAndQuery) {
    HeaderSet h = Parse("GET /a%20b/c.php?q=%41%26 HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(h.uri, "/a b/c.php?q=A&");
    EXPECT_EQ(h.rawQuery, "q=%41%26");
    HeaderSet none = Parse("GET /x HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(none.uri, "/x");
}

// Each dropped block lacks a closing CR LF CR LF or, in the last row, a request line.
TEST(ParseRequestHeaders, DroppedBlocks) {
    const char* cases[] = {
        "",
        "GET",
        "GET / HTTP/1.1\r\nHost: h\r\n",            // no blank line at the end
        "GET / HTTP/1.1\r\nHost: h\r\n\r\nextra",   // bytes after the end
        "\r\n\r\n",
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        Parse(request, ParseOutcome::kDrop);
    }
}

// A request line alone parses; the slots for absent headers stay empty.
TEST(ParseRequestHeaders, RequestLineWithoutHeaderLines) {
    HeaderSet h = Parse("GET /a.txt HTTP/1.0\r\n\r\n");
    EXPECT_EQ(h.method, "GET");
    EXPECT_EQ(h.version, "HTTP/1.0");
    EXPECT_EQ(h.fileName, "a.txt");
    EXPECT_EQ(h.host, "");
}

// A colon anywhere in the request line is refused, so absolute targets and colons in queries both
// fail; so do doubled blanks, blanks in the path, a missing or lower-case version, a missing
// method, and a CR or LF standing alone anywhere in the block.
TEST(ParseRequestHeaders, BadRequestLines) {
    const char* cases[] = {
        "GET http://example.com/ HTTP/1.1\r\nHost: h\r\n\r\n",   // a colon in the request line
        "GET /a?t=1:2 HTTP/1.1\r\nHost: h\r\n\r\n",
        "GET  / HTTP/1.1\r\nHost: h\r\n\r\n",                    // two blanks
        "GET /a b HTTP/1.1\r\nHost: h\r\n\r\n",                  // a blank in the path
        "GET /\r\nHost: h\r\n\r\n",                              // no version
        "GET / HTTP/1.1 extra\r\nHost: h\r\n\r\n",
        "GET / FOO\r\nHost: h\r\n\r\n",
        "GET / http/1.1\r\nHost: h\r\n\r\n",
        "/ HTTP/1.1\r\nHost: h\r\n\r\n",
        // a CR or LF of its own, which a plug-in's environment would take for a line end
        "GET /a?x\ny HTTP/1.1\r\nHost: h\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\r\nX-A: b\nX-Injected: c\r\n\r\n",
        "GET / HTTP/1.1\r\nHost: h\nb\r\n\r\n",
        "GET / HTTP/1.1\r\nX-A: b\r\r\n\r\n",
        "GET / HTTP/1.1\r\n\rHost: h\r\n\r\n",
        "POST /x.php HTTP/1.1\r\nContent-Type: text/plain\n\r\nContent-Length: 1\r\n\r\n",
    };
    for (const char* request : cases) {
        SCOPED_TRACE(request);
        Parse(request, ParseOutcome::kBadRequest);
    }
}

// Names match in any letter case and unknown ones are skipped; the value starts after ": " or just
// ":", so "  two" keeps one blank, trailing blanks stay, and a value that itself holds ": " leaves
// its slot empty.
TEST(ParseRequestHeaders, HeaderNamesAndSpacing) {
    HeaderSet h = Parse(
        "GET / HTTP/1.1\r\nhOsT:  two\r\nUser-Agent:none\r\nACCEPT: one\r\nX-Unknown: y\r\n"
        "Referer: http://a/b: c\r\nConnection: close  \r\nStatus: 200 OK\r\n\r\n");
    EXPECT_EQ(h.host, " two");            // two blanks keep one
    EXPECT_EQ(h.userAgent, "none");       // no blank
    EXPECT_EQ(h.accept, "one");
    EXPECT_EQ(h.referer, "");             // a value holding ": " is skipped
    EXPECT_EQ(h.connection, "close  ");   // trailing blanks stay
    EXPECT_EQ(h.status, "200 OK");
}

// A later Host with a value replaces the earlier one and an empty one is ignored, a line with no
// colon such as "Host " is ignored, and Cookie values are joined with no separator.
TEST(ParseRequestHeaders, RepeatedLines) {
    HeaderSet h = Parse(
        "GET / HTTP/1.1\r\nHost: first:8080\r\nCookie: a=1\r\nHost:\r\nCookie: b=2\r\nHost \r\n\r\n");
    EXPECT_EQ(h.host, "first:8080");   // an empty second value leaves the first
    EXPECT_EQ(h.cookie, "a=1b=2");
    HeaderSet replaced = Parse("GET / HTTP/1.1\r\nHost: a\r\nHost: b\r\n\r\n");
    EXPECT_EQ(replaced.host, "b");
}

// Lines after the first blank line are still read as header lines, so the second block's Host wins
// while the path stays from the first request line.
TEST(ParseRequestHeaders, SecondRequestInTheSameBlock) {
    HeaderSet h = Parse("GET /a HTTP/1.1\r\nHost: a\r\n\r\nGET /b HTTP/1.1\r\nHost: b\r\n\r\n");
    EXPECT_EQ(h.fileName, "a");
    EXPECT_EQ(h.host, "b");
}

// The value after ": " is kept whole, including a colon with no blank after it and bytes above
// 0x7F.
TEST(ParseRequestHeaders, HostKeepsItsLetterCaseAndGbkValuesStayWhole) {
    HeaderSet h = Parse("GET / HTTP/1.1\r\nHOST: WwW.Example.COM\r\nUser-Agent: \xD6\xD0:\xCE\xC4\r\n\r\n");
    EXPECT_EQ(h.host, "WwW.Example.COM");
    EXPECT_EQ(h.userAgent, "\xD6\xD0:\xCE\xC4");
}

// The contentLength slot holds the number in plain form, 007 becoming 7; equal repeats pass, but
// differing, non-numeric, negative or empty values and a blank before the colon are refused.
TEST(ParseRequestHeaders, ContentLengthIsTheOneSharedValue) {
    const struct {
        const char* lines;
        ParseOutcome outcome;
        const char* slot;
    } cases[] = {
        {"Content-Length: 10\r\n", ParseOutcome::kParsed, "10"},
        {"content-length:10\r\n", ParseOutcome::kParsed, "10"},
        {"CONTENT-LENGTH:   007  \r\n", ParseOutcome::kParsed, "7"},
        {"Content-Length: 5\r\nContent-Length: 5\r\n", ParseOutcome::kParsed, "5"},
        {"X-Content-Length: 5\r\n", ParseOutcome::kParsed, ""},
        {"Content-Length: 5\r\nContent-Length: 6\r\n", ParseOutcome::kBadRequest, ""},
        {"Content-Length: 5abc\r\n", ParseOutcome::kBadRequest, ""},
        {"Content-Length: -1\r\n", ParseOutcome::kBadRequest, ""},
        {"Content-Length:\r\n", ParseOutcome::kBadRequest, ""},
        {"Content-Length : 5\r\n", ParseOutcome::kBadRequest, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        HeaderSet h = Parse(Bytes("POST /x.php HTTP/1.1\r\nHost: h\r\n") + c.lines + "\r\n", c.outcome);
        if (c.outcome == ParseOutcome::kParsed) {
            EXPECT_EQ(h.contentLength, c.slot);
        }
    }
}

// Per the rows, a value may be wrapped in blanks or tabs and must be decimal digits up to
// INT64_MAX; a sign, a list, an inner blank, one past INT64_MAX, bytes outside ASCII and a folded
// line naming Content-Length make it kInvalid. Only line starts between the request line and the
// first blank line count, and an unfinished last line is ignored, so the trailing Content-Length:
// 56 does not clash with 5.
TEST(ReadContentLength, Cases) {
    const struct {
        const char* block;
        ContentLengthKind kind;
        int64_t value;
    } cases[] = {
        {"POST / HTTP/1.1\r\nHost: h\r\n\r\n", ContentLengthKind::kAbsent, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 12\r\n\r\n", ContentLengthKind::kValue, 12},
        {"POST / HTTP/1.1\r\ncOnTeNt-LeNgTh:\t12\t\r\n\r\n", ContentLengthKind::kValue, 12},
        {"POST / HTTP/1.1\r\nContent-Length: 0\r\n\r\n", ContentLengthKind::kValue, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775807\r\n\r\n", ContentLengthKind::kValue,
         INT64_MAX},
        {"POST / HTTP/1.1\r\nContent-Length: 9223372036854775808\r\n\r\n", ContentLengthKind::kInvalid, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n", ContentLengthKind::kInvalid, 0},
        {"POST / HTTP/1.1\r\nContent-Length: +5\r\n\r\n", ContentLengthKind::kInvalid, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 5, 5\r\n\r\n", ContentLengthKind::kInvalid, 0},
        {"POST / HTTP/1.1\r\nContent-Length: \xEF\xBC\x95\r\n\r\n", ContentLengthKind::kInvalid, 0},
        {"POST / HTTP/1.1\r\nX: 1\r\n Content-Length: 5\r\n\r\n", ContentLengthKind::kInvalid, 0},
        // Only at a line start: inside another value it is not a Content-Length.
        {"POST / HTTP/1.1\r\nX-Note: Content-Length: 5\r\n\r\n", ContentLengthKind::kAbsent, 0},
        // The request line is not a header line.
        {"Content-Length: 5\r\nHost: h\r\n\r\n", ContentLengthKind::kAbsent, 0},
        // Lines after the end of the block, and an unfinished last line, do not count.
        {"POST / HTTP/1.1\r\nHost: h\r\n\r\nContent-Length: 5\r\n\r\n", ContentLengthKind::kAbsent, 0},
        {"POST / HTTP/1.1\r\nContent-Length: 5\r\nContent-Length: 56", ContentLengthKind::kValue, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.block);
        ContentLength length = ReadContentLength(c.block);
        EXPECT_EQ(length.kind, c.kind);
        if (c.kind == ContentLengthKind::kValue) {
            EXPECT_EQ(length.value, c.value);
        }
    }
}
