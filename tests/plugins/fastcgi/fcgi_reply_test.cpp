/*
 * Exercises FCGI_Reply as AddReplyOutput and AddReplyError fill it. Output splits at the first
 * empty line into header and body. The header search is bounded by HeaderBlockLimit, and a large
 * body moves to a file. Error text becomes one capped line. ClientHeaderBlock rewrites the header
 * for the client with the relayed body length. Every split case is fed both as given and one byte
 * at a time, so a separator spread across calls must still be found.
 */
#include "fcgi_reply.h"

#include <gtest/gtest.h>

namespace {

struct SplitCase {
    const char* description;
    std::vector<std::string> pieces;  // output records as they arrive
    bool headerFound;
    std::string header;
    std::string body;
};

void Feed(FCGI_Reply& reply, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces) AddReplyOutput(reply, piece.data(), piece.size());
}

// The same output fed one byte at a time.
void FeedBytes(FCGI_Reply& reply, const std::vector<std::string>& pieces) {
    for (const std::string& piece : pieces)
        for (char c : piece) AddReplyOutput(reply, &c, 1);
}

std::string BodyOf(const FCGI_Reply& reply) {
    std::string body;
    // Reads the whole body back in 40960-byte pieces and checks it against the stored length.
    EXPECT_TRUE(reply.body.Replay(40960, [&body](const char* bytes, size_t n) { body.append(bytes, n); }));
    EXPECT_EQ(body.size(), reply.body.Length());
    return body;
}

}  // namespace

TEST(FcgiReply, HeaderAndBodySplit) {
    // The header block leaves out the blank line that ends it. A lone CR is no line end, so
    // "\r\r\r" finds nothing. With no header end, neither header nor body receives bytes.
    const SplitCase cases[] = {
        {"header text split in the middle", {"Status: 200 OK\r\nContent-Ty", "pe: text/html\r\n\r\nHello"},
         true, "Status: 200 OK\r\nContent-Type: text/html", "Hello"},
        {"separator split over records", {"A: 1\r\n\r", "\nbody"}, true, "A: 1", "body"},
        {"LF LF ends the header block", {"Content-Type: text/plain\nX: y\n\nline1\n\nline2"}, true,
         "Content-Type: text/plain\nX: y", "line1\n\nline2"},
        {"LF then CR LF", {"A: 1\n\r\nbody"}, true, "A: 1", "body"},
        {"CR LF then LF", {"A: 1\r\n\nbody"}, true, "A: 1", "body"},
        {"first blank line wins", {"A: 1\r\n\r\nB: 2\n\nC"}, true, "A: 1", "B: 2\n\nC"},
        {"empty header block", {"\r\n\r\nbody"}, true, "", "body"},
        {"empty body", {"A: 1\r\n\r\n"}, true, "A: 1", ""},
        {"body with CR LF CR LF", {"A: 1\r\n\r\n\r\n\r\n"}, true, "A: 1", "\r\n\r\n"},
        {"no header end", {"A: 1\r\nB: 2\r\n"}, false, "", ""},
        {"lone CRs are no line end", {"A: 1\r\r\rbody"}, false, "", ""},
        {"no output", {}, false, "", ""},
    };
    for (const SplitCase& c : cases) {
        SCOPED_TRACE(c.description);
        // Feed and FeedBytes share one signature, so each case runs through both.
        for (auto feed : {Feed, FeedBytes}) {
            FCGI_Reply reply;
            feed(reply, c.pieces);
            EXPECT_EQ(reply.headerFound, c.headerFound);
            EXPECT_EQ(reply.header.Bytes(), c.header);
            EXPECT_EQ(BodyOf(reply), c.body);
            EXPECT_FALSE(reply.headerTooLong);
        }
    }
}

TEST(FcgiReply, OutputWithoutHeaderEndIsCutAtTheLimit) {
    FCGI_Reply reply;
    std::string line = "X: " + std::string(1000, 'x') + "\r\n";
    // Adds 1005-byte lines with no blank line until the reply gives up, bounded at twice the limit
    // so the loop ends even if it never does.
    while (!reply.headerTooLong && reply.pending.Length() < 2 * HeaderBlockLimit)
        AddReplyOutput(reply, line.data(), line.size());
    EXPECT_TRUE(reply.headerTooLong);
    EXPECT_FALSE(reply.headerFound);
    // Once the header is too long, a later blank line no longer ends it, and pending stays empty.
    AddReplyOutput(reply, "\r\n", 2);
    EXPECT_FALSE(reply.headerFound);
    EXPECT_EQ(reply.pending.Length(), 0u);
}

TEST(FcgiReply, HeaderEndPastTheLimitIsNoneHoweverTheRecordsFall) {
    const std::string header(HeaderBlockLimit + 100, 'h');
    const std::string output = "X: " + header + "\r\n\r\nbody";
    // The header end lies past the limit, and it is refused whether it comes in 1000-byte records
    // or nearly all at once.
    for (size_t record : {size_t(1000), size_t(65535)}) {
        SCOPED_TRACE(record);
        FCGI_Reply reply;
        for (size_t at = 0; at < output.size() && !reply.headerTooLong; at += record)
            AddReplyOutput(reply, output.data() + at, std::min(record, output.size() - at));
        EXPECT_TRUE(reply.headerTooLong);
        EXPECT_FALSE(reply.headerFound);
    }
    // HeaderBlockLimit - 4 bytes plus CR LF CR LF come to exactly HeaderBlockLimit bytes, and that
    // is still accepted.
    const std::string fits = std::string(HeaderBlockLimit - 4, 'h') + "\r\n\r\nbody";
    FCGI_Reply reply;
    AddReplyOutput(reply, fits.data(), fits.size());
    EXPECT_TRUE(reply.headerFound);
    EXPECT_EQ(BodyOf(reply), "body");
}

TEST(FcgiReply, LargeBodyAfterHeader) {
    FCGI_Reply reply;
    AddReplyOutput(reply, "A: 1\r\n\r\n", 8);
    std::string piece(65535, 'b');
    // Forty pieces of 65535 bytes, 2621400 in all, take the body into a file.
    for (int i = 0; i < 40; ++i) AddReplyOutput(reply, piece.data(), piece.size());
    EXPECT_EQ(reply.body.Length(), 40u * 65535u);
    EXPECT_TRUE(reply.body.InFile());
    EXPECT_EQ(BodyOf(reply), std::string(40 * 65535, 'b'));
    EXPECT_FALSE(reply.headerTooLong);
}

TEST(FcgiReply, ErrorTextIsOneLineAndCapped) {
    FCGI_Reply reply;
    // Each CR, LF and NUL becomes one blank, so the two calls leave "PHP Warning: a  b c d".
    AddReplyError(reply, "PHP Warning: a\r\nb\n", 18);
    AddReplyError(reply, "c\0d", 3);
    EXPECT_EQ(reply.error.Bytes(), "PHP Warning: a  b c d");
    EXPECT_FALSE(reply.errorCut);
    std::string big(ErrorTextLimit, 'e');
    // A full ErrorTextLimit block on top of the 21 bytes held is cut to the limit and sets
    // errorCut; later text adds nothing.
    AddReplyError(reply, big.data(), big.size());
    EXPECT_EQ(reply.error.Length(), ErrorTextLimit);
    EXPECT_TRUE(reply.errorCut);
    AddReplyError(reply, "more", 4);
    EXPECT_EQ(reply.error.Length(), ErrorTextLimit);
}

TEST(FcgiReply, ClientHeaderBlockCarriesTheRelayedLength) {
    // Content-Length lines in any case or spacing are removed, and one with the body length is
    // appended last. Other lines are rebuilt as name, colon, blank and trimmed value, joined by CR
    // LF. Lines without a name or colon, and folded lines starting with a blank or tab, are
    // dropped.
    struct Case {
        const char* description;
        std::string header;
        size_t bodyLength;
        std::string expected;
    } cases[] = {
        {"added when missing", "Content-Type: text/html", 5, "Content-Type: text/html\r\nContent-Length: 5"},
        {"empty header block", "", 0, "Content-Length: 0"},
        {"right value kept as one line", "Content-Length: 5\r\nX: 1", 5, "X: 1\r\nContent-Length: 5"},
        {"wrong value replaced", "Content-Length: 999\r\nX: 1", 5, "X: 1\r\nContent-Length: 5"},
        {"any spelling", "content-length: 1\r\nCONTENT-LENGTH:2\r\nContent-Length : 3\r\nX: 1", 7,
         "X: 1\r\nContent-Length: 7"},
        {"LF lines joined by CR LF", "Status: 404 Not Found\nContent-Type: text/plain", 3,
         "Status: 404 Not Found\r\nContent-Type: text/plain\r\nContent-Length: 3"},
        {"blanks around the colon", "Location:/x\r\nX-A :  1 \r\nX-B:", 0,
         "Location: /x\r\nX-A: 1\r\nX-B: \r\nContent-Length: 0"},
        {"lines without a name or colon dropped", "junk\r\n: v\r\nX: 1", 0, "X: 1\r\nContent-Length: 0"},
        {"folded lines dropped", "Set-Cookie: a=b\r\n X-Folded: 1\r\n\tX-Tab: 2\r\nX: 1", 0,
         "Set-Cookie: a=b\r\nX: 1\r\nContent-Length: 0"},
        // The server drops a line that holds a CR; a blank in its place would
        // let the rest pass as part of the value.
        {"stray CR in a value kept", "X: a\rSet-Cookie: b", 0, "X: a\rSet-Cookie: b\r\nContent-Length: 0"},
        {"similar names stay", "Content-Length-X: 1\r\nX-Content-Length: 2", 0,
         "Content-Length-X: 1\r\nX-Content-Length: 2\r\nContent-Length: 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description);
        EXPECT_EQ(ClientHeaderBlock(c.header, c.bodyLength), c.expected);
    }
}
