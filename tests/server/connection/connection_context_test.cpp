/*
 * Tests how a ConnectionContext takes in one request. StoreRequestHeader copies the header block
 * and chooses memory or a file for the body by its declared length. StoreMemoryBody adds body
 * bytes. ClearRequest resets the fields of the request, while the framer keeps the bytes already
 * received for the next request.
 */
#include "connection/connection_context.h"

#include <gtest/gtest.h>

namespace {

// Builds a POST header step the way the framer hands one out, so a test can pick the
// Content-Length directly.
FrameStep Header(const Bytes& block, int64_t contentLength) {
    FrameStep step;
    step.kind = kFrameHeader;
    step.bytes = block;
    step.isPost = true;
    step.contentLength = contentLength;
    return step;
}

}  // namespace

TEST(ConnectionContext, BodyKindByThreshold) {
    struct Case {
        int64_t contentLength;
        int32_t kind;
    } cases[] = {{0, BodyInMemory}, {4096, BodyInMemory}, {4097, BodyInFile}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.contentLength);
        ConnectionContext context;
        StoreRequestHeader(context, Header("POST / HTTP/1.1\r\nHost: a\r\n\r\n", c.contentLength));
        EXPECT_EQ(context.state, StateReceiving);
        // 28 is the length of the header block, including its closing blank line.
        EXPECT_EQ(context.requestLength, 28);
        EXPECT_EQ(context.requestBuffer, "POST / HTTP/1.1\r\nHost: a\r\n\r\n");
        EXPECT_EQ(context.expectedLength, c.contentLength);
        EXPECT_EQ(context.bodyKind, c.kind);
    }
}

TEST(ConnectionContext, MemoryBodyNeverGrowsPastItsLength) {
    ConnectionContext context;
    StoreRequestHeader(context, Header("POST / HTTP/1.1\r\n\r\n", 5));
    StoreMemoryBody(context, "abc");
    // Only "de" fits in the 5-byte body, so requestBody stops at "abcde"; receivedLength still
    // counts all 8 bytes that arrived.
    StoreMemoryBody(context, "defgh");
    EXPECT_EQ(context.requestBody, "abcde");
    EXPECT_EQ(context.receivedLength, 8);
}

TEST(ConnectionContext, SpooledBodyIsOnlyCounted) {
    ConnectionContext context;
    StoreRequestHeader(context, Header("POST / HTTP/1.1\r\n\r\n", 5000));
    // With a 5000-byte length the body goes to a file, so these bytes are counted but not stored
    // in requestBody.
    StoreMemoryBody(context, std::string(4096, 'x'));
    EXPECT_EQ(context.requestBody, "");
    EXPECT_EQ(context.receivedLength, 4096);
}

TEST(ConnectionContext, ClearRequestKeepsTheBytesOfTheNextRequest) {
    ConnectionContext context;
    std::string two = "GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n";
    AppendReceived(context.framer, two.data(), two.size());
    StoreRequestHeader(context, NextFrameStep(context.framer));
    ASSERT_EQ(NextFrameStep(context.framer).kind, kFrameComplete);
    context.requestComplete = 1;
    context.spoolFailed = true;
    // While a request is still in progress, the framer holds back the next header even though its
    // bytes are already buffered.
    EXPECT_EQ(NextFrameStep(context.framer).kind, kFrameNeedMore);
    ClearRequest(context);
    EXPECT_EQ(context.state, StateIdle);
    EXPECT_EQ(context.requestComplete, 0);
    EXPECT_EQ(context.requestLength, 0);
    EXPECT_EQ(context.requestBuffer, "");
    EXPECT_FALSE(context.spoolFailed);
    // Once the request is cleared, the second request comes out whole from the buffered bytes.
    FrameStep next = NextFrameStep(context.framer);
    EXPECT_EQ(next.kind, kFrameHeader);
    EXPECT_EQ(next.bytes, "GET /b HTTP/1.1\r\n\r\n");
}
