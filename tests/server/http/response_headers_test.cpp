/*
 * Checks the block that BuildResponseHeadersAt writes for a HeaderSet, using a fixed clock and a
 * small extension-to-type table. The builder writes its chosen values back into the HeaderSet as
 * well as returning the bytes. It fixes the version, server and date, and defaults Content-Type
 * from the file name. It also derives Accept-Ranges, Vary and Connection, and drops body headers
 * from a 304. Slots go out in a fixed order, followed by the caller's extra lines and one empty
 * line. CR and LF inside values are turned into blanks.
 */
#include "http/response_headers.h"

#include <gtest/gtest.h>

namespace {

// kNow and kDate are the same instant, so the expected Date line can be written out literally.
const DateTime kNow{1994, 11, 6, 8, 49, 37};
const char kDate[] = "Sun, 06 Nov 1994 08:49:37 GMT";
// Keys are lowercase extensions: "Page.HTML" still maps to text/html, and "archive.tar.gz" is
// looked up by its last extension only.
const MimeTable kMime = {{"html", "text/html"}, {"gz", "application/gzip"}, {"txt", "text/plain"}};

// Routes every test through the fixed clock and kMime, so output does not depend on the time of
// the run.
Bytes Build(HeaderSet& response) { return BuildResponseHeadersAt(response, kMime, kNow); }

// Presets a content type and connection, so the default rules for those slots stay out of the way
// of what a test checks.
HeaderSet Reply(const char* status, const char* contentLength = "") {
    HeaderSet r;
    r.status = status;
    r.contentLength = contentLength;
    r.contentType = "text/plain";
    r.connection = "Keep-Alive";
    return r;
}

}  // namespace

// Every output slot is filled to pin down the order. host, userAgent and body are set too, but
// none of them reaches the block.
TEST(BuildResponseHeaders, WritesEverySlotInTheFixedOrder) {
    HeaderSet r;
    r.version = "HTTP/1.0";
    r.server = "Other/1.0";
    r.date = "yesterday";
    r.status = "200 OK";
    r.expires = "e";
    r.lastModified = "lm";
    r.contentType = "ct";
    r.contentEncoding = "ce";
    r.contentLength = "12";
    r.contentRange = "cr";
    r.etag = "et";
    r.acceptLanguage = "al";
    r.referer = "rf";
    r.origin = "or";
    r.acceptCharset = "ac";
    r.acceptRanges = "ar";
    r.vary = "va";
    r.cacheControl = "cc";
    r.pragma = "pr";
    r.connection = "co";
    r.setCookie = "sc";
    r.xPoweredBy = "xp";
    r.extraHeaders = "X-One: 1\r\nX-Two: 2\r\n";
    r.host = "ignored";
    r.userAgent = "ignored";
    r.body = "ignored";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 200 OK\r\n"
                                    "Server: Varne/0.3.1\r\n"
                                    "Date: ") + kDate + "\r\n"
                                    "Expires: e\r\n"
                                    "Last-Modified: lm\r\n"
                                    "Content-Type: ct\r\n"
                                    "Content-Encoding: ce\r\n"
                                    "Content-Length: 12\r\n"
                                    "Content-Range: cr\r\n"
                                    "ETag: et\r\n"
                                    "Accept-Language: al\r\n"
                                    "Referer: rf\r\n"
                                    "Origin: or\r\n"
                                    "Accept-Charset: ac\r\n"
                                    "Accept-Ranges: ar\r\n"
                                    "Vary: va\r\n"
                                    "Cache-Control: cc\r\n"
                                    "Pragma: pr\r\n"
                                    "Connection: co\r\n"
                                    "Set-Cookie: sc\r\n"
                                    "X-Powered-By: xp\r\n"
                                    "X-One: 1\r\nX-Two: 2\r\n"
                                    "\r\n");
    // The version, server and date slots are overwritten with the builder's own values, not kept
    // from the caller.
    EXPECT_EQ(r.server, "Varne/0.3.1");
    EXPECT_EQ(r.version, "HTTP/1.1");
    EXPECT_EQ(r.date, kDate);
}

// Empty slots write no line at all. A name without an extension defaults to text/html, and an
// empty connection slot becomes Keep-Alive.
TEST(BuildResponseHeaders, MinimalReplyCarriesKeepAliveAndEndsWithOneEmptyLine) {
    HeaderSet r;
    r.status = "200 OK";
    r.fileName = "README";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 200 OK\r\nServer: Varne/0.3.1\r\nDate: ") + kDate +
                            "\r\nContent-Type: text/html\r\nConnection: Keep-Alive\r\n\r\n");
}

TEST(BuildResponseHeaders, DefaultContentTypeFromTheFileName) {
    // An unknown extension gives application/octet-stream, and a caller's type is kept. The type
    // stays empty when the extra lines contain "content-type" in any case, even inside
    // X-Content-Type-Options. An unrelated extra line does not stop the default.
    struct Case {
        const char* fileName;
        const char* contentType;
        const char* extraHeaders;
        const char* expected;
    } cases[] = {
        {"archive.tar.gz", "", "", "application/gzip"},
        {"Page.HTML", "", "", "text/html"},
        {"README", "", "", "text/html"},
        {"data.bin", "", "", "application/octet-stream"},
        {"a.txt", "image/png", "", "image/png"},
        {"a.txt", "", "content-type: text/x-plugin\r\n", ""},
        {"a.txt", "", "X-Content-Type-Options: nosniff\r\n", ""},
        {"a.txt", "", "X-Other: 1\r\n", "text/plain"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fileName + std::string(" / ") + c.extraHeaders);
        HeaderSet r;
        r.status = "200 OK";
        r.fileName = c.fileName;
        r.contentType = c.contentType;
        r.extraHeaders = c.extraHeaders;
        Build(r);
        EXPECT_EQ(r.contentType, c.expected);
    }
}

// "bytes" is set only for a 2xx or 3xx status and an all-digit length of at least 1048576 (1024 *
// 1024), so 1048575 gives nothing. A length too large for 64 bits still counts as large. Signed or
// partly numeric lengths give nothing, and a caller's value is never replaced.
TEST(BuildResponseHeaders, AcceptRangesFromOneMebibyteOn2xxAnd3xx) {
    struct Case {
        const char* status;
        const char* length;
        const char* callerValue;
        const char* expected;
    } cases[] = {
        {"200 OK", "1048576", "", "bytes"},
        {"200 OK", "1048575", "", ""},
        {"206 Partial Content", "2097152", "", "bytes"},
        {"304 Not Modified", "2097152", "", "bytes"},
        {"404 Not Found", "2097152", "", ""},
        {"500 Internal Server Error", "99999999", "", ""},
        {"200 OK", "12abc", "", ""},
        {"200 OK", "abc", "none", "none"},
        {"200 OK", "99999999999999999999", "", "bytes"},
        {"200 OK", "-2097152", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.status + std::string(" ") + c.length);
        HeaderSet r = Reply(c.status, c.length);
        r.acceptRanges = c.callerValue;
        Build(r);
        EXPECT_EQ(r.acceptRanges, c.expected);
    }
}

// Content-Type, Content-Encoding, Content-Length and even the caller's Vary are gone from the 304.
// Accept-Ranges is still worked out from the 2097152 length before that length is dropped.
TEST(BuildResponseHeaders, NotModifiedDropsBodyHeadersButKeepsAcceptRanges) {
    HeaderSet r = Reply("304 Not Modified", "2097152");
    r.contentEncoding = "gzip";
    r.vary = "Cookie";
    r.etag = "\"abc\"";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 304 Not Modified\r\nServer: Varne/0.3.1\r\nDate: ") + kDate +
                            "\r\nETag: \"abc\"\r\nAccept-Ranges: bytes\r\nConnection: Keep-Alive\r\n\r\n");
}

// A redirect may carry a body: its length must stay, or a keep-alive client
// would read the body as the next reply.
TEST(BuildResponseHeaders, RedirectKeepsItsBodyHeaders) {
    HeaderSet r = Reply("302 Found", "5");
    // Extra lines go after every fixed slot and just before the closing empty line.
    r.extraHeaders = "Location: /elsewhere\r\n";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 302 Found\r\nServer: Varne/0.3.1\r\nDate: ") + kDate +
                            "\r\nContent-Type: text/plain\r\nContent-Length: 5\r\nConnection: Keep-Alive\r\n"
                            "Location: /elsewhere\r\n\r\n");
}

// Only the exact lowercase encoding "gzip" sets Vary, and its line sits after Accept-Ranges in the
// fixed order.
TEST(BuildResponseHeaders, GzipReplyGetsVaryAfterAcceptRanges) {
    HeaderSet r = Reply("200 OK", "2097152");
    r.contentEncoding = "gzip";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 200 OK\r\nServer: Varne/0.3.1\r\nDate: ") + kDate +
                            "\r\nContent-Type: text/plain\r\nContent-Encoding: gzip\r\nContent-Length: 2097152\r\n"
                            "Accept-Ranges: bytes\r\nVary: Accept-Encoding\r\nConnection: Keep-Alive\r\n\r\n");
}

// A gzip reply replaces the caller's Vary with Accept-Encoding. "GZIP" or a list such as "gzip,
// br" changes nothing. A "Vary:" line among the extra lines keeps the caller's value, but only
// with that exact capitalisation: "vary:" is not seen.
TEST(BuildResponseHeaders, VaryRules) {
    struct Case {
        const char* encoding;
        const char* callerVary;
        const char* extraHeaders;
        const char* expected;
    } cases[] = {
        {"gzip", "Cookie", "", "Accept-Encoding"},
        {"GZIP", "", "", ""},
        {"gzip, br", "", "", ""},
        {"", "Cookie", "", "Cookie"},
        {"gzip", "Cookie", "Vary: Origin\r\n", "Cookie"},
        {"gzip", "", "Vary: Origin\r\n", ""},
        {"gzip", "", "vary: Origin\r\n", "Accept-Encoding"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.encoding + std::string(" / ") + c.extraHeaders);
        HeaderSet r = Reply("200 OK", "10");
        r.contentEncoding = c.encoding;
        r.vary = c.callerVary;
        r.extraHeaders = c.extraHeaders;
        Bytes block = Build(r);
        EXPECT_EQ(r.vary, c.expected);
        // The block must end with the extra lines as given, followed by the one empty line.
        EXPECT_EQ(block.substr(block.size() - std::string(c.extraHeaders).size() - 2),
                  c.extraHeaders + std::string("\r\n"));
    }
}

TEST(BuildResponseHeaders, ConnectionLine) {
    for (auto [slot, line] : {std::pair<const char*, const char*>{"", "Connection: Keep-Alive\r\n"},
                              {"close", "Connection: close\r\n"},
                              {"keep-alive", "Connection: keep-alive\r\n"}}) {
        SCOPED_TRACE(slot);
        HeaderSet r;
        r.status = "200 OK";
        r.connection = slot;
        Bytes block = Build(r);
        EXPECT_NE(block.find(line), std::string::npos);
        // The first and last match coincide, so exactly one Connection line is written whatever
        // the slot held.
        EXPECT_EQ(block.find("Connection:"), block.rfind("Connection:"));
    }
}

// Without the fixed clock only the form can be checked: the same length as kDate and a trailing "
// GMT".
TEST(BuildResponseHeaders, DateComesFromTheClock) {
    HeaderSet r;
    r.status = "200 OK";
    BuildResponseHeaders(r, kMime);
    EXPECT_EQ(r.date.size(), std::string(kDate).size());
    EXPECT_EQ(r.date.substr(r.date.size() - 4), " GMT");
}

// Each CR or LF inside a value becomes one blank, so "\r\n" gives two blanks and the ETag's
// "\r\n\r\n" gives four. In the extra lines a CRLF pair still ends a line, a lone CR or LF becomes
// a blank, and an empty line is dropped so that only the final one ends the block.
TEST(BuildResponseHeaders, NoValueCanStartAnotherHeaderLine) {
    HeaderSet r;
    r.status = "200 OK\r\nX-Status: injected";
    r.contentType = "text/html\nSet-Cookie: a=1";
    r.etag = "\"e\"\r\n\r\n<html>";
    r.connection = "close";
    r.extraHeaders = "Location: /a\rX-Bare: cr\r\n\r\nX-After-Empty: 1\r\nX-Lf: a\nb\r\n";
    EXPECT_EQ(Build(r), std::string("HTTP/1.1 200 OK  X-Status: injected\r\nServer: Varne/0.3.1\r\nDate: ") + kDate +
                            "\r\nContent-Type: text/html Set-Cookie: a=1\r\nETag: \"e\"    <html>\r\n"
                            "Connection: close\r\nLocation: /a X-Bare: cr\r\nX-After-Empty: 1\r\nX-Lf: a b\r\n\r\n");
}
