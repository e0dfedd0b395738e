/*
 * Tests SendStaticFile and SendStaticBytes, which answer a GET or HEAD for one file, with an
 * optional byte range, through a FakeReplyChannel. Each test checks the status, Content-Range,
 * Content-Length, the Connection header, the error pages and the exact sizes of the body pieces. A
 * reply begins with Start. When the channel has no room, the remaining body is parked in
 * PendingBody and resumed with ContinueBody until another ReplyEnd comes back. SendLimits sets the
 * piece size and the size of each mapped view of the file. Most cases also run from a memory copy
 * against the same expectations.
 */
#include "static/static_file_sender.h"

#include <gtest/gtest.h>

#include "support/fake_reply_channel.h"
#include "support/temp_dir.h"

namespace {

// The period of 251 divides none of the piece or view sizes used here, so a piece sent from the
// wrong offset shows up in the body comparison.
Bytes Pattern(size_t n) {
    Bytes bytes(n, '\0');
    for (size_t i = 0; i < n; ++i) bytes[i] = static_cast<char>(i % 251);
    return bytes;
}

SendLimits Limits(int64_t piece, int64_t view = 65536) {
    SendLimits limits;
    limits.piece = piece;
    limits.view = view;
    return limits;
}

// One file, opened as the request handler opens it, and a response that
// carries its validators.
class StaticFileSend : public testing::Test {
protected:
    // The mode and share flags are parameters so one test can open the file write-only.
    void UseFile(const Bytes& content, int mode = kOpenRead, int share = kShareRead) {
        path_ = dir_.Write("file.bin", content);
        ASSERT_NE(file_.Open(path_, mode, share), INVALID_HANDLE_VALUE);
    }
    void TearDown() override {
        if (file_.IsOpen()) file_.Close();
    }
    // From memory: the same reply from the file's bytes, as a kept copy sends
    // it. A body that waits for room is gone on with at once, as the send
    // reports would.
    ReplyEnd Send(const char* range, const SendLimits& limits, bool fromMemory = false) {
        ReplyEnd end = Start(range, limits, fromMemory);
        while (end == ReplyEnd::kWaitForRoom) {
            ++resumed_;
            end = ContinueBody(body_, channel_);
        }
        return end;
    }
    ReplyEnd Start(const char* range, const SendLimits& limits, bool fromMemory = false) {
        // The etag and Last-Modified set here are the values If-Range is compared against.
        response_.status = "200 OK";
        response_.etag = "\"E\"";
        response_.lastModified = "LM";
        if (fromMemory)
            return SendStaticBytes(request_, response_, ParseRange(range),
                                   std::make_shared<const Bytes>(TempDir::ReadAll(path_)), channel_, limits, body_);
        return SendStaticFile(request_, response_, ParseRange(range), file_, channel_, limits, body_);
    }

    TempDir dir_;
    Text path_;
    FileObject file_;
    HeaderSet request_{};
    HeaderSet response_{};
    FakeReplyChannel channel_;
    PendingBody body_;
    int resumed_ = 0;
};

TEST_F(StaticFileSend, RangeReplies) {
    const Bytes content = Pattern(1000);
    struct Case {
        const char* range;
        const char* ifRange;
        const char* status;
        const char* contentRange;
        int64_t first, length;
    } cases[] = {
        {"", "", "200 OK", "", 0, 1000},
        {"bytes=500-", "", "206 Partial Content", "bytes 500-999/1000", 500, 500},
        {"bytes=500-599", "", "206 Partial Content", "bytes 500-599/1000", 500, 100},
        {"bytes=0-99", "", "200 OK", "", 0, 1000},
        {"bytes=-100", "", "206 Partial Content", "bytes 900-999/1000", 900, 100},
        {"bytes=5-0", "", "206 Partial Content", "bytes 5-999/1000", 5, 995},
        {"bytes=900-5000", "", "206 Partial Content", "bytes 900-999/1000", 900, 100},
        {"bytes=1000-", "", "416 Range Not Satisfiable", "bytes */1000", 0, 0},
        {"bytes=-0", "", "416 Range Not Satisfiable", "bytes */1000", 0, 0},
        {"bytes=10-5", "", "200 OK", "", 0, 1000},
        {"bytes 500-", "", "200 OK", "", 0, 1000},
        {"a=b=c", "", "200 OK", "", 0, 1000},
        {"bytes=500-", "\"E\"", "206 Partial Content", "bytes 500-999/1000", 500, 500},
        {"bytes=500-", "LM", "206 Partial Content", "bytes 500-999/1000", 500, 500},
        {"bytes=500-", "\"old\"", "200 OK", "", 0, 1000},
        {"bytes=500-", "W/\"E\"", "200 OK", "", 0, 1000},
    };
    for (bool fromMemory : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " if-range " << c.ifRange << " from memory " << fromMemory);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "GET";
        request_.ifRange = c.ifRange;
        UseFile(content);
        ReplyEnd end = Send(c.range, Limits(7), fromMemory);
        file_.Close();
        ASSERT_EQ(channel_.headerSets.size(), 1u);
        const HeaderSet& sent = channel_.headerSets[0];
        EXPECT_EQ(sent.status, c.status);
        EXPECT_EQ(sent.contentRange, c.contentRange);
        EXPECT_EQ(sent.contentLength, std::to_string(c.length));
        EXPECT_EQ(channel_.Body(), content.substr(c.first, c.length));
        EXPECT_EQ(end, ReplyEnd::kResponseTest);
    }
}

// 100 bytes in 30-byte pieces go out as 30, 30, 30 and 10, never reading past byte 599.
TEST_F(StaticFileSend, RangeIsSentInPiecesNeverPastItsEnd) {
    UseFile(Pattern(1000));
    request_.method = "GET";
    for (bool fromMemory : {false, true}) {
        channel_ = FakeReplyChannel();
        EXPECT_EQ(Send("bytes=500-599", Limits(30), fromMemory), ReplyEnd::kResponseTest);
        EXPECT_EQ(channel_.BodySends(), (std::vector<size_t>{30, 30, 30, 10}));
        EXPECT_EQ(channel_.startedSize, -1) << "a range send does not report progress";
    }
}

// An empty file has no satisfiable range, yet it must get a plain 200 with length 0, not an error
// or a 416.
TEST_F(StaticFileSend, EmptyFileGetsAnEmptyWholeReplyWithOrWithoutARange) {
    for (const char* range : {"", "bytes=5-", "bytes=-5", "bytes=0-"}) {
        SCOPED_TRACE(range);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "GET";
        UseFile("");
        EXPECT_EQ(Send(range, Limits(10240)), ReplyEnd::kRequestTest);
        file_.Close();
        EXPECT_TRUE(channel_.errorPages.empty());
        ASSERT_EQ(channel_.headerSets.size(), 1u);
        EXPECT_EQ(channel_.headerSets[0].status, "200 OK");
        EXPECT_EQ(channel_.headerSets[0].contentLength, "0");
        EXPECT_EQ(channel_.Body(), "");
    }
}

// HEAD sends only the header block, with the Content-Length the body would have had (0 for the
// 416). The whole-file case ends with kRequestTest; the ranged cases end with kResponseTest.
TEST_F(StaticFileSend, HeadSendsTheHeaderBlockOnly) {
    struct Case {
        const char* range;
        const char* status;
        const char* length;
        ReplyEnd end;
    } cases[] = {
        {"", "200 OK", "1000", ReplyEnd::kRequestTest},
        {"bytes=100-", "206 Partial Content", "900", ReplyEnd::kResponseTest},
        {"bytes=5000-", "416 Range Not Satisfiable", "0", ReplyEnd::kResponseTest},
    };
    for (bool fromMemory : {false, true})
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " from memory " << fromMemory);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "HEAD";
        UseFile(Pattern(1000));
        EXPECT_EQ(Send(c.range, Limits(100), fromMemory), c.end);
        file_.Close();
        ASSERT_EQ(channel_.headerSets.size(), 1u);
        EXPECT_EQ(channel_.headerSets[0].status, c.status);
        EXPECT_EQ(channel_.headerSets[0].contentLength, c.length);
        EXPECT_EQ(channel_.wire, FakeReplyChannel::kHeaderBlock);
    }
}

// The HEAD and empty-body GET cases say close unless the request asked for keep-alive, in either
// spelling. A GET with a body keeps Keep-Alive.
TEST_F(StaticFileSend, RequestTestExitsSayWhenTheyClose) {
    const struct {
        const char* method;
        size_t size;
        const char* requestConnection;
        const char* said;
    } cases[] = {
        {"HEAD", 1000, "", "close"},
        {"HEAD", 1000, "keep-alive", "Keep-Alive"},
        {"GET", 0, "", "close"},
        {"GET", 0, "Keep-Alive", "Keep-Alive"},
        {"GET", 1000, "", "Keep-Alive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + std::to_string(c.size) + " " + c.requestConnection);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        response_.connection = "Keep-Alive";
        request_.method = c.method;
        request_.connection = c.requestConnection;
        UseFile(Pattern(c.size));
        Send("", Limits(100));
        file_.Close();
        ASSERT_EQ(channel_.headerSets.size(), 1u);
        EXPECT_EQ(channel_.headerSets[0].connection, c.said);
    }
}

// A 65536-byte view in 10240-byte pieces is six full pieces and 4096. 150000 = 2 × 65536 + 18928,
// so the third view sends 10240 and then 8688. Progress is reported once per piece, ending at the
// full size.
TEST_F(StaticFileSend, WholeFileGoesThroughConsecutiveViews) {
    const Bytes content = Pattern(150000);
    UseFile(content);
    request_.method = "GET";
    EXPECT_EQ(Send("", Limits(10240, 65536)), ReplyEnd::kResponseTest);
    std::vector<size_t> expected;
    for (int view = 0; view < 2; ++view) {
        for (int i = 0; i < 6; ++i) expected.push_back(10240);
        expected.push_back(4096);  // 65536 = 6 x 10240 + 4096
    }
    expected.push_back(10240);
    expected.push_back(150000 - 2 * 65536 - 10240);
    EXPECT_EQ(channel_.BodySends(), expected);
    EXPECT_EQ(channel_.Body(), content);
    EXPECT_EQ(channel_.headerSets[0].contentLength, "150000");
    EXPECT_EQ(channel_.startedSize, 150000);
    ASSERT_EQ(channel_.progress.size(), expected.size());
    EXPECT_EQ(channel_.progress.back(), 150000);
}

// Memory has no views: 25000 = 2 × 10240 + 4520, and progress is cumulative after each piece.
TEST_F(StaticFileSend, WholeBodyFromMemoryGoesInPiecesWithProgress) {
    const Bytes content = Pattern(25000);
    UseFile(content);
    request_.method = "GET";
    EXPECT_EQ(Send("", Limits(10240), true), ReplyEnd::kResponseTest);
    EXPECT_EQ(channel_.BodySends(), (std::vector<size_t>{10240, 10240, 4520}));
    EXPECT_EQ(channel_.Body(), content);
    EXPECT_EQ(channel_.headerSets[0].contentLength, "25000");
    EXPECT_EQ(channel_.startedSize, 25000);
    EXPECT_EQ(channel_.progress, (std::vector<int64_t>{10240, 20480, 25000}));
}

TEST_F(StaticFileSend, BodiesOfOnePieceAndJustOverComeWhole) {
    // Sizes 1, 100 and 101 straddle the 100-byte piece. The position is moved to the end first, so
    // the sender must not depend on the current file position.
    for (size_t size : {size_t{1}, size_t{100}, size_t{101}}) {
        SCOPED_TRACE(size);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "GET";
        const Bytes content = Pattern(size);
        UseFile(content);
        file_.Seek(kSeekEnd, 0);  // as a compressed copy's build leaves it
        EXPECT_EQ(Send("", Limits(100)), ReplyEnd::kResponseTest);
        file_.Close();
        EXPECT_EQ(channel_.Body(), content);
        EXPECT_EQ(channel_.headerSets[0].contentLength, std::to_string(size));
        EXPECT_EQ(channel_.startedSize, static_cast<int64_t>(size));
        ASSERT_FALSE(channel_.progress.empty());
        EXPECT_EQ(channel_.progress.back(), static_cast<int64_t>(size));
    }
}

TEST_F(StaticFileSend, FortyMegabytesGoThroughThreeViews) {
    const Bytes content = Pattern(40 * 1048576);
    UseFile(content);
    request_.method = "GET";
    // Each 16 MB view is 16777216 = 1638 × 10240 + 4096, or 1639 pieces. The last 8 MB is 819 ×
    // 10240 + 2048, or 820 pieces. Comparing with == keeps a failure from printing 40 MB of bytes.
    ServerSettings settings;  // Buffer 10240, FileMapping 16 MB
    EXPECT_EQ(Send("", SendLimitsFrom(settings)), ReplyEnd::kResponseTest);
    std::vector<size_t> pieces = channel_.BodySends();
    ASSERT_EQ(pieces.size(), 2 * (1638 + 1) + 819 + 1u);
    EXPECT_EQ(pieces[1638], 4096u) << "the last piece of the first view";
    EXPECT_EQ(pieces[2 * 1639 - 1], 4096u) << "the last piece of the second view";
    EXPECT_EQ(pieces.back(), 8388608u - 819 * 10240u);
    EXPECT_TRUE(channel_.Body() == content);
}

// A write-only handle cannot be mapped for reading. The sender must send no header, only the error
// page, ending with kRequestTest for the whole file and kResponseTest for a range.
TEST_F(StaticFileSend, UnmappableFileGetsThe500Page) {
    for (const char* range : {"", "bytes=10-"}) {
        SCOPED_TRACE(range);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "GET";
        UseFile(Pattern(100), kOpenWrite, kShareReadWrite);  // no read access: no read-only mapping
        ReplyEnd end = Send(range, Limits(10240));
        file_.Close();
        EXPECT_EQ(end, *range ? ReplyEnd::kResponseTest : ReplyEnd::kRequestTest);
        EXPECT_TRUE(channel_.headerSets.empty());
        ASSERT_EQ(channel_.errorPages.size(), 1u);
        EXPECT_EQ(channel_.errorPages[0].rfind("无法创建到文件的映射。\r\nOS信息 : (", 0), 0u) << channel_.errorPages[0];
    }
}

TEST_F(StaticFileSend, BodyWaitsForRoomAndGoesOnWhereItStopped) {
    const Bytes content = Pattern(150000);
    for (bool fromMemory : {false, true})
    for (const char* range : {"", "bytes=10-"}) {
        SCOPED_TRACE(testing::Message() << range << " from memory " << fromMemory);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        resumed_ = 0;
        request_.method = "GET";
        UseFile(content);
        // Every fourth room query fails, so each round sends three pieces before parking the body.
        channel_.room = [](int query) { return query % 4 != 3; };  // room for three pieces at a time
        ASSERT_EQ(Start(range, Limits(10240), fromMemory), ReplyEnd::kWaitForRoom);
        EXPECT_EQ(channel_.BodySends().size(), 3u);
        // When sending from the file, the open handle passes into the waiting body, leaving file_
        // closed.
        EXPECT_EQ(file_.IsOpen(), fromMemory) << "a waiting body from the file holds the file";
        ReplyEnd end = ReplyEnd::kWaitForRoom;
        while (end == ReplyEnd::kWaitForRoom) {
            ++resumed_;
            end = ContinueBody(body_, channel_);
        }
        EXPECT_EQ(end, ReplyEnd::kResponseTest);
        const size_t first = *range ? 10 : 0;
        EXPECT_TRUE(channel_.Body() == content.substr(first));
        // (sends + 2) / 3 is the number of three-piece rounds, and every round after the first is
        // one resumption. For example, 15 sends make 5 rounds and 4 resumptions.
        EXPECT_EQ(resumed_, static_cast<int>((channel_.BodySends().size() + 2) / 3) - 1);
        if (fromMemory) file_.Close();
        // A successful delete shows that the handle the body held was closed when the body
        // finished.
        EXPECT_TRUE(DeleteFileA(path_.c_str())) << "the file is closed once the body is over";
    }
}

TEST_F(StaticFileSend, ADroppedWaitingBodyClosesItsFile) {
    UseFile(Pattern(150000));
    request_.method = "GET";
    channel_.room = [](int query) { return query < 2; };
    ASSERT_EQ(Start("", Limits(10240, 65536)), ReplyEnd::kWaitForRoom);
    EXPECT_FALSE(DeleteFileA(path_.c_str())) << "still open while the body waits";
    // Dropping a waiting body with Close must release its file handle, so the delete that failed
    // before now succeeds.
    body_.Close();
    EXPECT_TRUE(DeleteFileA(path_.c_str()));
}

TEST_F(StaticFileSend, RefusedSendsCloseTheConnection) {
    struct Case {
        const char* range;
        int refusedSend;
        size_t bodySends;
    } cases[] = {
        {"", 0, 0}, {"", 2, 1}, {"bytes=5-", 0, 0}, {"bytes=5-", 3, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.range << " refused send " << c.refusedSend);
        channel_ = FakeReplyChannel();
        response_ = HeaderSet{};
        request_.method = "GET";
        UseFile(Pattern(100000));
        int refused = c.refusedSend;
        channel_.acceptSend = [refused](int send) { return send != refused; };
        EXPECT_EQ(Send(c.range, Limits(10240)), ReplyEnd::kClose);
        file_.Close();
        EXPECT_EQ(channel_.BodySends().size(), c.bodySends);
    }
}

TEST_F(StaticFileSend, RangeEndsWhenAReadYieldsNothing) {
    UseFile(Pattern(1000));
    request_.method = "GET";
    FileObject sameHandle = file_;
    channel_.acceptSend = [&sameHandle](int send) {
        // Send 1 carries bytes 1 to 100. Moving the position to the end makes the next read return
        // nothing, so the range stops early with kClose, holding only those 100 bytes.
        if (send == 1) sameHandle.Seek(kSeekEnd, 0);  // from here on every read finds the end of the file
        return true;
    };
    EXPECT_EQ(Send("bytes=1-999", Limits(100)), ReplyEnd::kClose);
    EXPECT_EQ(channel_.Body(), Pattern(101).substr(1));
}

}  // namespace
