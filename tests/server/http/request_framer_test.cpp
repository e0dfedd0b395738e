/*
 * Drives RequestFramer, which buffers a connection's received bytes through AppendReceived and
 * hands them out as FrameStep values from NextFrameStep: a header block, body pieces, a
 * completion, an error status, a 100-continue, a disconnect, or a call for more bytes. Callers
 * take steps until kFrameNeedMore and call EndFramedRequest once a completed request has been
 * answered; until then, newly received bytes are held in pending. The tests fix which methods are
 * framed, how Content-Length sizes the body, which header lines draw a 400, and the limits on
 * header size and on bytes sent ahead.
 */
#include "http/request_framer.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Feeds the segments in turn, taking every step, as the receive callback does;
// each complete request is answered (ended) at once unless holdAnswers is set.
// The trace names each step; "|" marks the end of a segment's steps.
std::string Frame(RequestFramer& framer, const std::vector<std::string>& segments, bool holdAnswers = false) {
    std::string trace;
    for (const std::string& segment : segments) {
        AppendReceived(framer, segment.data(), segment.size());
        // Steps are taken until the framer asks for more, so one segment may yield several
        // requests or none.
        for (FrameStep step = NextFrameStep(framer); step.kind != kFrameNeedMore; step = NextFrameStep(framer)) {
            switch (step.kind) {
                case kFrameSendContinue: trace += "continue "; break;
                case kFrameHeader:
                    // A header step is logged by its method kind, the byte length of the whole
                    // block through the closing CR LF CR LF, and the declared body length.
                    trace += std::string(step.isPost ? "post" : "get") + "(" + std::to_string(step.bytes.size()) +
                             "," + std::to_string(step.contentLength) + ") ";
                    break;
                case kFrameBody: trace += "body(" + step.bytes + ") "; break;
                case kFrameComplete:
                    trace += "done ";
                    // Leaving the request unended keeps the framer answering, which is how tests
                    // hold later bytes back.
                    if (!holdAnswers) EndFramedRequest(framer);
                    break;
                case kFrameError: trace += std::to_string(step.errorStatus) + " "; break;
                case kFrameDisconnect: trace += "drop "; break;
                case kFrameNeedMore: break;
            }
        }
        trace += "|";
    }
    return trace;
}

const std::string kGet = "GET / HTTP/1.1\r\nHost: a\r\n\r\n";  // 27 bytes

// The header block is the 22-byte request line, the given line and a closing CR LF: with
// Content-Length: 10 plus its CR LF, 20 bytes, it is 44 long, as post(44,10) shows.
std::string Post(const std::string& body, const std::string& lengthLine) {
    return "POST /f.php HTTP/1.1\r\n" + lengthLine + "\r\n" + body;
}

}  // namespace

// Per the rows, GET, POST and lines starting with HEAD are framed, while PUT, OPTIONS, DELETE, a
// lower-case get and a start that fits no method end in a drop, after which nothing more is
// framed. A POST with no Content-Length has an empty body, and bytes past a body are framed as the
// next request or dropped.
TEST(RequestFramer, CaseTable) {
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        std::string trace;
    } cases[] = {
        {"GET in one segment", {kGet}, "get(27,0) done |"},
        {"HEAD", {"HEAD / HTTP/1.1\r\nHost: a\r\n\r\n"}, "get(28,0) done |"},
        {"HEAD and a further letter counts as HEAD", {"HEADX / HTTP/1.1\r\nHost: a\r\n\r\n"}, "get(29,0) done |"},
        {"header gathered over three segments", {"GE", "T / HTTP/1.1\r\nHo", "st: a\r\n\r\n"}, "||get(27,0) done |"},
        {"header end split between segments", {kGet.substr(0, 25), kGet.substr(25)}, "|get(27,0) done |"},
        {"two requests in one segment", {kGet + kGet}, "get(27,0) done get(27,0) done |"},
        {"the rest of a segment starts the next request", {kGet + "GET /b", " HTTP/1.1\r\nHost: a\r\n\r\n"},
         "get(27,0) done |get(28,0) done |"},
        {"lower-case method", {"get / HTTP/1.1\r\nHost: a\r\n\r\n"}, "drop |"},
        {"PUT", {"PUT / HTTP/1.1\r\n\r\n"}, "drop |"},
        {"OPTIONS", {"OPTIONS * HTTP/1.1\r\n\r\n"}, "drop |"},
        {"DELETE", {"DELETE / HTTP/1.1\r\n\r\n"}, "drop |"},
        {"short start that fits no method", {"G", "X"}, "|drop |"},
        {"nothing after a drop is framed", {"PUT / HTTP/1.1\r\n\r\n", kGet}, "drop ||"},
        {"POST with its body in the first segment", {Post("0123456789", "Content-Length: 10\r\n")},
         "post(44,10) body(0123456789) done |"},
        {"POST with Content-Length 0", {Post("", "Content-Length: 0\r\n")}, "post(43,0) done |"},
        {"POST without Content-Length", {Post("", "Host: a\r\n")}, "post(33,0) done |"},
        {"POST body over segments", {Post("ab", "Content-Length: 5\r\n"), "c", "de"},
         "post(43,5) body(ab) |body(c) |body(de) done |"},
        {"POST header in two segments gets one continue", {"POST /f.php HTTP/1.1\r\nCon", "tent-Len", "gth: 2\r\n\r\nok"},
         "continue ||post(43,2) body(ok) done |"},
        {"continue waits for the request line", {"POST /f.php HT", "TP/1.1\r\n", "Content-Length: 2\r\n\r\nok"},
         "|continue |post(43,2) body(ok) done |"},
        {"no continue for HTTP/1.0", {"POST /f.php HTTP/1.0\r\nCon", "tent-Length: 2\r\n\r\nok"},
         "|post(43,2) body(ok) done |"},
        {"body longer than Content-Length: the rest is the next request",
         {Post("abc" + kGet, "Content-Length: 3\r\n")}, "post(43,3) body(abc) done get(27,0) done |"},
        {"bytes past the body that are not a request", {Post("abcXYZW", "Content-Length: 3\r\n")},
         "post(43,3) body(abc) done drop |"},
        {"GET with a body: the body is not the next request", {"GET / HTTP/1.1\r\nContent-Length: 4\r\n\r\nGET " + kGet},
         "get(37,4) body(GET ) done get(27,0) done |"},
        {"lower-case Content-Length name", {Post("xy", "content-length: 2\r\n")}, "post(43,2) body(xy) done |"},
        {"no blank after the colon", {Post("xy", "Content-Length:2\r\n")}, "post(42,2) body(xy) done |"},
        {"Content-Length that is not a number", {Post("", "Content-Length: 1x\r\n")}, "400 |"},
        {"negative Content-Length", {Post("", "Content-Length: -1\r\n")}, "400 |"},
        {"conflicting Content-Length lines", {Post("", "Content-Length: 1\r\nContent-Length: 2\r\n")}, "400 |"},
        {"equal Content-Length lines", {Post("z", "Content-Length: 1\r\nContent-Length: 1\r\n")},
         "post(62,1) body(z) done |"},
        {"Transfer-Encoding", {Post("5\r\nhello\r\n0\r\n\r\n", "Transfer-Encoding: chunked\r\n")}, "400 |"},
        {"two Host lines", {"GET / HTTP/1.1\r\nHost: a\r\nX: 1\r\nhOST:b\r\n\r\n"}, "400 |"},
        {"a second Host line with a blank before its colon", {"GET / HTTP/1.1\r\nHost: a\r\nHost : b\r\n\r\n"},
         "400 |"},
        {"a second Host line without a value", {"GET / HTTP/1.1\r\nHost: a\r\nHost:\r\n\r\n"}, "400 |"},
        {"a line folded with a blank", {"GET / HTTP/1.1\r\nHost: a\r\nX-A: 1\r\n 2\r\n\r\n"}, "400 |"},
        {"a line folded with a tab", {"GET / HTTP/1.1\r\nHost: a\r\n\tX-A: 1\r\n\r\n"}, "400 |"},
        {"a NUL in a value, before the block ends", {"GET / HTTP/1.1\r\nHost: a", Bytes("\0b\r\n", 4), "\r\n"},
         "|400 ||"},
        {"a NUL in the request line", {"GET /" + Bytes(1, '\0') + " HTTP/1.1\r\nHost: a\r\n\r\n"}, "400 |"},
        {"lines ending in a bare LF, before the block ends", {"GET / HTTP/1.1\nHost: a\n", "\n"}, "400 ||"},
        {"a bare LF after a line ending in CR LF", {"GET / HTTP/1.1\r\nHost: a\r\n\n"}, "400 |"},
        {"a bare CR, once the byte after it is in", {"POST / HTTP/1.1\r", "Host: a\r\n\r\n"}, "|400 |"},
        {"a NUL in the body is body", {Post(Bytes("a\0", 2), "Content-Length: 2\r\n")},
         "post(43,2) body(" + Bytes("a\0", 2) + ") done |"},
        {"blanks and tabs after the colon, unknown names", {"GET / HTTP/1.1\r\nHost:  \ta\r\nX-Y:z\r\n\r\n"},
         "get(36,0) done |"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each row gets a fresh framer. A 100-continue goes out once, for an HTTP/1.1 POST whose
        // request line is complete but whose header block is not at the end of a segment; a 400
        // ends framing, so later segments add only their bar, and a bad line is refused as soon as
        // the bytes that make it bad have arrived.
        RequestFramer framer;
        EXPECT_EQ(Frame(framer, c.segments), c.trace);
    }
}

// A header line that a front end could read otherwise than this server (a
// Content-Length among them) is refused as soon as it has come whole, also
// in a block that never ends.
TEST(RequestFramer, RefusedHeaderLinesAnsweredAsTheyArrive) {
    // Each line below is sent in a segment of its own after a POST head, so the trace continue
    // ||400 || shows the 400 arriving with the line's CR LF, before any blank line and with the
    // body bytes unread.
    const char* const refused[] = {
        "Content Length: 3",  "Content-Length : 3", "Content-Length\t: 3", "Content-Length\x0b: 3",
        ": x",                "no colon",           "X[1]: a",             "X-A\x80: a",
        "Transfer-Encoding: chunked", "Host: b",    " folded",             "\tfolded",
    };
    for (const char* line : refused) {
        SCOPED_TRACE(line);
        RequestFramer framer;
        EXPECT_EQ(Frame(framer, {"POST / HTTP/1.1\r\nHost: a\r\n", line, "\r\n", "abc"}), "continue ||400 ||");
    }
    // These stay legal: no blank after the colon, extra blanks or a tab before the value, a
    // repeated X-A line, and an empty value.
    const char* const kept[] = {"Host:a", "X-A:  two blanks", "X-A: 1\r\nX-A: 2", "User-Agent:\t ua ", "X-A:"};
    for (const char* lines : kept) {
        SCOPED_TRACE(lines);
        RequestFramer framer;
        std::string block = std::string("GET / HTTP/1.1\r\n") + lines + "\r\n\r\n";
        EXPECT_EQ(Frame(framer, {block}), "get(" + std::to_string(block.size()) + ",0) done |");
    }
}

TEST(RequestFramer, HeaderBlockUpTo16KiB) {
    // Pads an X-Pad value so the whole request, request line and final CR LF CR LF included, is
    // exactly size bytes: 23 head bytes plus 4 end bytes around the padding.
    auto requestOfSize = [](size_t size) {
        std::string head = "GET / HTTP/1.1\r\nX-Pad: ";
        return head + std::string(size - head.size() - 4, 'p') + "\r\n\r\n";
    };
    {
        SCOPED_TRACE("16384 bytes in small segments");
        std::string request = requestOfSize(kMaxHeaderBlock);
        RequestFramer framer;
        std::vector<std::string> segments;
        // 1000-byte segments make 17 pieces, all but the last yielding only a bar.
        for (size_t at = 0; at < request.size(); at += 1000) segments.push_back(request.substr(at, 1000));
        std::string trace = Frame(framer, segments);
        EXPECT_EQ(trace, std::string(segments.size() - 1, '|') + "get(16384,0) done |");
    }
    {
        SCOPED_TRACE("16385 bytes");
        RequestFramer framer;
        // One byte over kMaxHeaderBlock is refused with 400 even though the block ends.
        EXPECT_EQ(Frame(framer, {requestOfSize(kMaxHeaderBlock + 1)}), "400 |");
    }
    {
        SCOPED_TRACE("no end within 16 KiB, over several segments");
        RequestFramer framer;
        std::string piece(4096, 'h');
        // Buffered bytes reach 16 + 4 × 4096 = 16400 with the fifth segment, past the limit with
        // no blank line, so the 400 comes there and the last segment adds only a bar.
        EXPECT_EQ(Frame(framer, {"GET / HTTP/1.1\r\n", piece, piece, piece, piece, "more"}), "||||400 ||");
    }
}

TEST(RequestFramer, BytesThatArriveWhileARequestIsAnsweredWaitForIt) {
    RequestFramer framer;
    // With answers held, the second request's bytes, even once complete, stay unframed until
    // EndFramedRequest.
    EXPECT_EQ(Frame(framer, {kGet, "GET /b HTTP/1.1\r\n", "\r\n"}, true), "get(27,0) done |||");
    EXPECT_TRUE(HasPendingBytes(framer));
    EndFramedRequest(framer);
    // An empty segment is enough to frame what was pending: GET /b, 19 bytes.
    EXPECT_EQ(Frame(framer, {""}, true), "get(19,0) done |");
    EXPECT_FALSE(HasPendingBytes(framer));
}

TEST(RequestFramer, TooMuchSentAheadWhileAnsweringDropsTheConnection) {
    RequestFramer framer;
    // Exactly kMaxPendingWhileAnswering bytes sent ahead are held; the one byte beyond drops the
    // connection.
    EXPECT_EQ(Frame(framer, {kGet, std::string(kMaxPendingWhileAnswering, 'x')}, true), "get(27,0) done ||");
    EXPECT_EQ(Frame(framer, {"y"}, true), "drop |");
}

TEST(RequestFramer, LargeBodyGoesOutPieceByPiece) {
    RequestFramer framer;
    std::string request = Post("", "Content-Length: 10000\r\n");
    AppendReceived(framer, request.data(), request.size());
    FrameStep header = NextFrameStep(framer);
    ASSERT_EQ(header.kind, kFrameHeader);
    EXPECT_EQ(header.contentLength, 10000);
    // Three 4096-byte pieces bring 12288 bytes; the body takes 10000 and the 2288 left stay in
    // pending.
    int64_t received = 0;
    std::string piece(4096, 'b');
    for (int i = 0; i < 3; ++i) {
        AppendReceived(framer, piece.data(), piece.size());
        // The inner loop stops at the first step that is not body, so each pass reads only what
        // that piece delivered.
        for (FrameStep step = NextFrameStep(framer); step.kind == kFrameBody; step = NextFrameStep(framer))
            received += static_cast<int64_t>(step.bytes.size());
    }
    EXPECT_EQ(received, 10000);
    EXPECT_EQ(framer.pending.size(), 3 * 4096u - 10000u);
}
