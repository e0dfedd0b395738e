/*
 * Tests how segments received from the socket are framed into requests and passed to a handler one
 * at a time. Feed acts like the receive callback: ReceiveSegment takes the bytes and, when it
 * returns true, DriveRoad runs the framing and the handler actions. A handler may park a
 * WaitingReply through ParkReply, and nothing more is framed while that reply waits. ReportTaken
 * acts like the send report: TakeReplyWithRoom hands the reply back once enough bytes have left,
 * and DriveRoad goes on with it and then with the buffered requests. FramingLog writes each action
 * into a trace string, so a test compares the whole sequence at once.
 */
#include "connection/frame_segment.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A reply that waits for room: each turn it is gone on with counts as
// "more" and fills the connection's queue again; its last turn ends its
// request as the reset does.
class FakeWaitingReply : public WaitingReply {
public:
    FakeWaitingReply(ConnectionContext& context, std::string& trace, int turns)
        : context_(context), trace_(trace), turns_(turns) {}
    // Each turn but the last counts one more handed byte, which lifts the queue back above the
    // resume mark so the reply must wait again. The last turn ends the request under RecordLock
    // and returns false.
    bool Continue() override {
        trace_ += "more ";
        if (--turns_ > 0) {
            CountHandedBytes(context_, 1);
            return true;
        }
        RecordLock hold(context_);
        ClearRequest(context_);
        return false;
    }

private:
    ConnectionContext& context_;
    std::string& trace_;
    int turns_;
};

// Records what framing asks for. The handler notes the request it sees and,
// unless told otherwise, ends it the way the reset does.
class FramingLog {
public:
    // The closures read this log's fields when they run, not when they are built, so a test may
    // change endRequests, keepOpen or wantBody between feeds.
    FramingActions Actions(ConnectionContext& context) {
        FramingActions a;
        a.sendContinue = [this] { trace += "continue "; };
        // Only the phase number and the byte count are recorded; the bytes themselves are not
        // kept.
        a.spoolBody = [this](int phase, const Bytes& bytes) {
            trace += "spool" + std::to_string(phase) + "(" + std::to_string(bytes.size()) + ") ";
        };
        a.bodyIsWanted = [this](bool) {
            trace += wantBody ? "" : "unread ";
            return wantBody;
        };
        // The return value tells whether framing may go on. It is false when the handler closes
        // the connection, and also when a reply has been parked to wait for room.
        a.handleRequest = [this, &context](bool isPost) {
            trace += std::string(isPost ? "post" : "get") + "[" + context.requestBuffer.substr(0, 6) + "|" +
                     context.requestBody + "] ";
            EXPECT_EQ(context.requestComplete, 1);
            if (waitTurns > 0) {
                ParkReply(1, context, std::make_unique<FakeWaitingReply>(context, trace, waitTurns));
                return false;
            }
            if (endRequests) ClearRequest(context);
            return keepOpen;
        };
        a.sendBadRequest = [this](bool head) { trace += head ? "400-head " : "400 "; };
        a.disconnect = [this] { trace += "drop "; };
        return a;
    }

    std::string trace;
    bool endRequests = true;
    bool keepOpen = true;
    bool wantBody = true;
    int waitTurns = 0;  // the answer waits for room, and takes this many turns once there is room
};

// What the receive callback does with a segment.
void Feed(ConnectionContext& context, FramingLog& log, const std::string& bytes) {
    const FramingActions actions = log.Actions(context);
    // When ReceiveSegment returns false the bytes are only buffered; this happens, for example,
    // while a reply waits or another thread holds the road.
    if (ReceiveSegment(context, bytes.data(), bytes.size(), actions)) DriveRoad(context, actions, nullptr);
}

// A request whose answer left one byte more than the resume mark in the
// connection's queue and waits; each byte the socket takes lets it go on,
// and it takes this many turns.
void FeedAnswerThatWaits(ConnectionContext& context, FramingLog& log, const std::string& bytes, int turns) {
    log.waitTurns = turns;
    // One byte above kReplyResumeMark means the parked reply gets room only after at least one
    // more byte is reported as sent.
    CountHandedBytes(context, kReplyResumeMark + 1);
    Feed(context, log, bytes);
    // Reset, so that later requests are answered at once.
    log.waitTurns = 0;
}

// What a send report does: true when it went on with the waiting reply.
bool ReportTaken(ConnectionContext& context, FramingLog& log, int64_t bytes) {
    // Returns the waiting reply only when the reported bytes leave room; the caller then drives
    // the road with it.
    std::unique_ptr<WaitingReply> reply = TakeReplyWithRoom(context, bytes);
    if (!reply) return false;
    DriveRoad(context, log.Actions(context), std::move(reply));
    return true;
}

const std::string kGetA = "GET /a HTTP/1.1\r\nHost: h\r\n\r\n";
const std::string kGetB = "GET /b HTTP/1.1\r\nHost: h\r\n\r\n";

}  // namespace

TEST(FrameSegment, PipelinedRequestsAreAnsweredInTurn) {
    ConnectionContext context;
    FramingLog log;
    // "GET /c" is incomplete and waits in the buffer until the next segment finishes it.
    Feed(context, log, kGetA + kGetB + "GET /c");
    Feed(context, log, " HTTP/1.1\r\n\r\n");
    EXPECT_EQ(log.trace, "get[GET /a|] get[GET /b|] get[GET /c|] ");
}

TEST(FrameSegment, ARequestNotYetEndedKeepsTheNextOneWaiting) {
    ConnectionContext context;
    FramingLog log;
    log.endRequests = false;
    Feed(context, log, kGetA + kGetB);
    EXPECT_EQ(log.trace, "get[GET /a|] ");
    log.endRequests = true;
    ClearRequest(context);  // the plug-in's end of request
    // An empty segment only gives framing another pass.
    Feed(context, log, "");
    EXPECT_EQ(log.trace, "get[GET /a|] get[GET /b|] ");
}

TEST(FrameSegment, NothingMoreAfterTheHandlerClosedTheConnection) {
    ConnectionContext context;
    FramingLog log;
    log.keepOpen = false;
    // Once the handler closes the connection, the request already buffered behind it is never
    // framed.
    Feed(context, log, kGetA + kGetB);
    EXPECT_EQ(log.trace, "get[GET /a|] ");
}

TEST(FrameSegment, Bodies) {
    struct Case {
        const char* name;
        std::vector<std::string> segments;
        const char* trace;
    } cases[] = {
        {"memory body", {"POST /f HTTP/1.1\r\nContent-Length: 10\r\n\r\n01234", "56789"}, "post[POST /|0123456789] "},
        {"4096 bytes stay in memory",
         {"POST /f HTTP/1.1\r\nContent-Length: 4096\r\n\r\n", std::string(4000, 'm'), std::string(96, 'm')},
         nullptr},
        {"4097 bytes are spooled",
         {"POST /f HTTP/1.1\r\nContent-Length: 4097\r\n\r\n", std::string(4000, 's'), std::string(97, 's')},
         "spool0(0) spool1(4000) spool1(97) spool2(0) post[POST /|] "},
        {"a GET body is neither kept nor spooled",
         {"GET /f HTTP/1.1\r\nContent-Length: 5000\r\n\r\n", std::string(5000, 'g')}, "get[GET /f|] "},
        {"split POST header", {"POST /f HTTP/1.1\r\nConte", "nt-Length: 1\r\n\r\nx"}, "continue post[POST /|x] "},
        {"bad Content-Length", {"POST /f HTTP/1.1\r\nContent-Length: x\r\n\r\n", kGetA}, "400 "},
        {"bad Content-Length of a HEAD", {"HEAD /f HTTP/1.1\r\nContent-Length: x\r\n\r\n"}, "400-head "},
        {"bad Content-Length of another method", {"HEADX /f HTTP/1.1\r\nContent-Length: x\r\n\r\n"}, "400 "},
        {"unknown method", {"BREW /pot HTTP/1.1\r\n\r\n", kGetA}, "drop "},
    };
    // The handler shows the first six bytes of the header and the stored body. A 4096-byte body
    // reaches the handler whole; a 4097-byte body is spooled and requestBody stays empty. A GET
    // body is skipped. A bad Content-Length answers 400, and the request after it is not answered;
    // only the exact method HEAD gets the HEAD form. An unknown method drops the connection.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ConnectionContext context;
        FramingLog log;
        for (const std::string& segment : c.segments) Feed(context, log, segment);
        if (c.trace) EXPECT_EQ(log.trace, c.trace);
        else EXPECT_EQ(log.trace, "post[POST /|" + std::string(4096, 'm') + "] ");
    }
}

TEST(FrameSegment, ABodyThatNoPluginReadsIsLeftUnread) {
    ConnectionContext context;
    FramingLog log;
    log.wantBody = false;
    log.endRequests = false;
    // When no one wants a body of about 2 GB, it is never spooled: it stays of memory kind and is
    // marked unread. No later bytes are framed, not even after ClearRequest.
    Feed(context, log, "POST /f HTTP/1.1\r\nContent-Length: 2097152000\r\n\r\nabc");
    Feed(context, log, "more body " + kGetA);
    EXPECT_EQ(log.trace, "unread post[POST /|] ");
    EXPECT_TRUE(context.bodyUnread);
    EXPECT_EQ(context.bodyKind, BodyInMemory);
    ClearRequest(context);
    Feed(context, log, kGetB);
    EXPECT_EQ(log.trace, "unread post[POST /|] ");
}

TEST(FrameSegment, ABodyAlreadyInHandIsRead) {
    ConnectionContext context;
    FramingLog log;
    log.wantBody = false;
    // A body already fully received is read even though it is unwanted, and the request behind it
    // is still framed.
    Feed(context, log, "POST /f HTTP/1.1\r\nContent-Length: 0\r\n\r\n" + kGetA);
    Feed(context, log, "POST /g HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc" + kGetB);
    EXPECT_EQ(log.trace, "post[POST /|] get[GET /a|] post[POST /|abc] get[GET /b|] ");
}

TEST(FrameSegment, AnAnswerThatWaitsForRoomKeepsTheLaterRequestsWaiting) {
    ConnectionContext context;
    FramingLog log;
    FeedAnswerThatWaits(context, log, kGetA + kGetB, 2);
    Feed(context, log, "GET /c HTTP/1.1\r\n\r\n");
    EXPECT_EQ(log.trace, "get[GET /a|] ") << "nothing is framed while the answer waits";
    // Zero bytes sent leaves the count above the mark, so there is no room yet.
    EXPECT_FALSE(ReportTaken(context, log, 0));
    // The socket takes a byte: room again, and the answer goes on on the reporting thread.
    EXPECT_TRUE(ReportTaken(context, log, 1));
    EXPECT_EQ(log.trace, "get[GET /a|] more ") << "the answer waits again";
    EXPECT_TRUE(ReportTaken(context, log, 1));
    EXPECT_EQ(log.trace, "get[GET /a|] more more get[GET /b|] get[GET /c|] ");
    // The road is free again once the waiting reply and the queued requests are finished.
    EXPECT_FALSE(context.roadBusy);
    EXPECT_FALSE(ReportTaken(context, log, 1)) << "no answer waits";
}

TEST(FrameSegment, WhileAThreadHoldsTheRoadSegmentsWaitForIt) {
    ConnectionContext context;
    FramingLog log;
    FeedAnswerThatWaits(context, log, kGetA, 1);
    // Taking the reply makes this test the holder of the road; a segment fed now is only buffered,
    // and the holder's DriveRoad frames it later.
    std::unique_ptr<WaitingReply> reply = TakeReplyWithRoom(context, 1);
    ASSERT_TRUE(reply);
    Feed(context, log, kGetB);
    EXPECT_EQ(log.trace, "get[GET /a|] ") << "the holder of the road frames it";
    DriveRoad(context, log.Actions(context), std::move(reply));
    EXPECT_EQ(log.trace, "get[GET /a|] more get[GET /b|] ");
}

TEST(FrameSegment, TooMuchSentAheadOfAWaitingAnswerDropsTheConnection) {
    ConnectionContext context;
    FramingLog log;
    FeedAnswerThatWaits(context, log, kGetA, 1);
    // Exactly kMaxPendingWhileAnswering bytes may be buffered while a reply waits; one byte more
    // drops the connection.
    Feed(context, log, std::string(kMaxPendingWhileAnswering, 'x'));
    EXPECT_EQ(log.trace, "get[GET /a|] ");
    Feed(context, log, "x");
    EXPECT_EQ(log.trace, "get[GET /a|] drop ");
}
