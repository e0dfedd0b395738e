/*
 * Checks how ParsePluginHeaders turns a plug-in's header block into a HeaderSet. Known names,
 * matched in any case, fill their slots, and other lines go to the extra lines, each ending in
 * CRLF. A non-empty block gets the defaults 200 OK and text/html. Parsing stops at the first blank
 * line, and lines that could not go out as written are dropped. AcceptFinalStatus then decides
 * whether a status is a final three-digit answer and normalises it in place.
 */
#include "plugin-host/plugin_headers.h"

#include <gtest/gtest.h>

namespace {

struct Expected {
    const char* status;
    const char* contentType;
    const char* extra;
};

void ExpectHeaders(const Bytes& block, const Expected& expected) {
    // Only the status, content type and extra lines are compared for these rows.
    HeaderSet headers = ParsePluginHeaders(block);
    EXPECT_EQ(headers.status, expected.status);
    EXPECT_EQ(headers.contentType, expected.contentType);
    EXPECT_EQ(headers.extraHeaders, expected.extra);
}

}  // namespace

TEST(ParsePluginHeaders, StatusContentTypeAndExtraLines) {
    const struct {
        const char* what;
        Bytes block;
        // An empty block gets no defaults, while a block that starts with the blank line gets
        // defaults and nothing else. A line without a blank after the colon, or with an empty
        // value, is dropped. A known name keeps its value only up to a second colon; other names
        // pass whole. A zero byte, bare CR or bare LF anywhere drops its line, and the last line
        // is dropped if it ends in a lone CR.
        Expected expected;
    } cases[] = {
        {"empty block: no defaults", "", {"", "", ""}},
        {"status, type and a line of its own",
         "Status: 404 Not Found\r\nContent-Type: text/plain\r\nX-A: b",
         {"404 Not Found", "text/plain", "X-A: b\r\n"}},
        {"defaults", "X-A: b\r\n", {"200 OK", "text/html", "X-A: b\r\n"}},
        {"block beginning with the blank line", "\r\n\r\nStatus: 500 E\r\nX-A: b", {"200 OK", "text/html", ""}},
        {"only the part before the blank line", "X-A: 1\r\n\r\nX-B: 2\r\n\r\n", {"200 OK", "text/html", "X-A: 1\r\n"}},
        {"names without regard to case", "STATUS: 201 Created\r\ncontent-TYPE: a/b", {"201 Created", "a/b", ""}},
        {"a later line replaces an earlier one", "Status: 301 A\r\nStatus: 302 B", {"302 B", "text/html", ""}},
        {"no blank after the colon", "Status:500 E\r\nLocation:/x\r\nX-B: c", {"200 OK", "text/html", "X-B: c\r\n"}},
        {"empty value", "Status: \r\nX-E: ", {"200 OK", "text/html", ""}},
        {"known name keeps the value before a second colon", "Content-Type: a: b", {"200 OK", "a", ""}},
        {"other name passes whole", "X-C: a: b", {"200 OK", "text/html", "X-C: a: b\r\n"}},
        {"server and set-cookie pass through",
         "Server: Other\r\nSet-Cookie: a=b\r\nLocation: /n",
         {"200 OK", "text/html", "Server: Other\r\nSet-Cookie: a=b\r\nLocation: /n\r\n"}},
        {"empty lines between lines", "X-A: 1\r\n\r\n", {"200 OK", "text/html", "X-A: 1\r\n"}},
        {"a zero byte drops the line", Bytes("Content-Type: a/b\0tail\r\nX-Z: 1\0", 31), {"200 OK", "text/html", ""}},
        // A CR or LF inside a line would start a header line of its own.
        {"bare LF in a value", "Location: /x\nSet-Cookie: s=1\r\nX-A: b", {"200 OK", "text/html", "X-A: b\r\n"}},
        {"bare CR in a known value", "Content-Type: text/plain\rX-Evil: 1", {"200 OK", "text/html", ""}},
        // The status is kept as it stands: AcceptFinalStatus refuses it.
        {"bare LF in the status before a second colon", "Status: 200 OK\nX-Evil: 1",
         {"200 OK\nX-Evil", "text/html", ""}},
        {"bare LF in a name", "X\nEvil: 1\r\nStatus: 202 A", {"202 A", "text/html", ""}},
        {"CR ending the block", "X-A: 1\r\nX-B: 2\r", {"200 OK", "text/html", "X-A: 1\r\n"}},
    };
    // The zero-byte row is built with an explicit length of 31 so the embedded zeros stay in the
    // block.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ExpectHeaders(c.block, c.expected);
    }
}

TEST(ParsePluginHeaders, EachKnownNameFillsItsSlot) {
    const struct {
        const char* name;
        Text HeaderSet::*slot;
    } known[] = {
        {"Accept-Language", &HeaderSet::acceptLanguage},
        {"Referer", &HeaderSet::referer},
        {"Origin", &HeaderSet::origin},
        {"Accept", &HeaderSet::accept},
        {"Accept-Encoding", &HeaderSet::acceptEncoding},
        {"Accept-Charset", &HeaderSet::acceptCharset},
        {"Expires", &HeaderSet::expires},
        {"Cache-Control", &HeaderSet::cacheControl},
        {"Pragma", &HeaderSet::pragma},
        {"Last-Modified", &HeaderSet::lastModified},
        {"Content-Length", &HeaderSet::contentLength},
        {"Connection", &HeaderSet::connection},
        {"Content-Type", &HeaderSet::contentType},
        {"X-Powered-By", &HeaderSet::xPoweredBy},
        {"Date", &HeaderSet::date},
        {"Content-Encoding", &HeaderSet::contentEncoding},
        {"ETag", &HeaderSet::etag},
        {"If-Modified-Since", &HeaderSet::ifModifiedSince},
        {"If-None-Match", &HeaderSet::ifNoneMatch},
        {"Range", &HeaderSet::range},
        {"Status", &HeaderSet::status},
    };
    for (const auto& k : known) {
        SCOPED_TRACE(k.name);
        // Content-Length gets "12" because a value that is no number would be dropped from its
        // slot.
        const Text value = k.slot == &HeaderSet::contentLength ? "12" : "v 1";
        HeaderSet headers = ParsePluginHeaders(Text(k.name) + ": " + value);
        EXPECT_EQ(headers.*k.slot, value);
        EXPECT_EQ(headers.extraHeaders, "");
    }
    // Names the server does not know, even close ones, go to the extra lines.
    for (const char* other : {"Vary", "Accept-Ranges", "Content-Range", "Server", "Date2", "Status-X"}) {
        SCOPED_TRACE(other);
        // Unknown names, even ones close to known names, pass into the extra lines unchanged.
        EXPECT_EQ(ParsePluginHeaders(Text(other) + ": v").extraHeaders, Text(other) + ": v\r\n");
    }
}

TEST(ParsePluginHeaders, LinesThatCannotGoOutAreDropped) {
    const struct {
        const char* what;
        Bytes block;
        const char* extra;
        // Connection-level names are dropped in any case. So is any name with a blank, a bracket
        // or no characters at all, while '!' is allowed. Control bytes drop a line, except tab,
        // and bytes above 127 pass. In the 48-byte row the zero byte joins "X-Nul: a" and "X-I: 1"
        // into one line, so both are lost.
        const char* contentLength;
    } cases[] = {
        {"lines of the connection only",
         "Transfer-Encoding: chunked\r\nKeep-Alive: timeout=5\r\nTE: trailers\r\nTrailer: X\r\nUpgrade: h2c\r\n"
         "Proxy-Connection: close\r\ntransfer-encoding: gzip\r\nX-A: 1",
         "X-A: 1\r\n", ""},
        {"names that are no token", "X Space: 1\r\n X-Folded: 1\r\nX(y): 2\r\n: 3\r\nX-Ok!: 4", "X-Ok!: 4\r\n", ""},
        {"control bytes in a value", Bytes("X-Nul: a\0X-I: 1\r\nX-Bell: \a\r\nX-Del: \x7f\r\nX-Tab: a\tb", 48),
         "X-Tab: a\tb\r\n", ""},
        {"bytes above 127 in a value pass", "Location: /\xc4\xe3", "Location: /\xc4\xe3\r\n", ""},
        {"a length that is no number", "Content-Length: 12abc\r\nX-A: 1", "X-A: 1\r\n", ""},
        {"a length that is one", "Content-Length: 0012", "", "0012"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        HeaderSet headers = ParsePluginHeaders(c.block);
        EXPECT_EQ(headers.extraHeaders, c.extra);
        // A Content-Length must be all digits, but leading zeros stay, as "0012" shows.
        EXPECT_EQ(headers.contentLength, c.contentLength);
        EXPECT_EQ(headers.status, "200 OK");
    }
}

// A status is accepted when it starts with three digits from 200 to 599. Those must be followed by
// the end of the text, or by a blank and a reason free of control bytes, tab included. A bare code
// gains a trailing blank, as "302" becomes "302 ". Informational 1xx codes, codes above 599, a
// leading blank and a fourth digit are refused.
TEST(AcceptFinalStatus, ThreeDigitsOfAFinalAnswerABlankAndAReason) {
    const struct {
        Bytes status;
        bool final;
        const char* sent;
    } cases[] = {
        {"200 OK", true, "200 OK"},
        {"404 Not Found", true, "404 Not Found"},
        {"599 Whatever it says", true, "599 Whatever it says"},
        {"302", true, "302 "},
        {"204 ", true, "204 "},
        {"200 OK\rX-Injected", false, ""},
        {"200 OK\nX-Injected", false, ""},
        {Bytes("200 OK\0X", 9), false, ""},
        {"200 A\tB", false, ""},
        {"99999999999 Weird", false, ""},
        {"2000 OK", false, ""},
        {"100 Continue", false, ""},
        {"103 Early Hints", false, ""},
        {"600 Beyond", false, ""},
        {"099 Low", false, ""},
        {"20 OK", false, ""},
        {" 200 OK", false, ""},
        {"2x0 OK", false, ""},
        {"", false, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        Text status = c.status;
        EXPECT_EQ(AcceptFinalStatus(status), c.final);
        if (c.final) {
            // The status is only compared when accepted, since it is rewritten in place only then.
            EXPECT_EQ(status, c.sent);
        }
    }
}
