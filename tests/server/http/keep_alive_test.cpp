/*
 * Checks the keep-alive decisions made from HeaderSet values: KeepsConnection applies one of two
 * tests, on the response's Connection value or the request's, AnnounceRequestTest writes the
 * request test's verdict into the response, RequestClosesConnection applies version defaults, and
 * PluginReplyKeepsConnection with PluginBodyAllowance judge a plug-in's reply by whether its body
 * has a known end.
 */
#include "http/keep_alive.h"

#include <gtest/gtest.h>

// Per the rows, the response test keeps unless the response says close, while the request test
// keeps only when the request asks for keep-alive in either letter case; AnnounceRequestTest then
// writes Keep-Alive or close to match the request test.
TEST(KeepAlive, TheTwoTests) {
    const struct {
        const char* requestConnection;
        const char* responseConnection;
        bool responseKeeps;
        bool requestKeeps;
        const char* announced;
    } cases[] = {
        {"", "Keep-Alive", true, false, "close"},
        {"keep-alive", "Keep-Alive", true, true, "Keep-Alive"},
        {"Keep-Alive", "Keep-Alive", true, true, "Keep-Alive"},
        {"close", "close", false, false, "close"},
        {"upgrade", "Keep-Alive", true, false, "close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.requestConnection);
        HeaderSet request, response;
        request.connection = c.requestConnection;
        response.connection = c.responseConnection;
        EXPECT_EQ(KeepsConnection(KeepAliveTest::kResponse, request, response), c.responseKeeps);
        EXPECT_EQ(KeepsConnection(KeepAliveTest::kRequest, request, response), c.requestKeeps);
        AnnounceRequestTest(request, response);
        EXPECT_EQ(response.connection, c.announced);
    }
}

TEST(KeepAlive, RequestClosesConnection) {
    const struct {
        const char* version;
        const char* connection;
        bool closes;
    } cases[] = {
        {"HTTP/1.1", "", false},          {"HTTP/1.1", "keep-alive", false}, {"HTTP/1.1", "Close", true},
        {"HTTP/1.0", "", true},           {"HTTP/1.0", "Keep-Alive", false}, {"HTTP/1.0", "close", true},
        {"HTTP/0.9", "", true},           {"HTTP/1.1", "upgrade", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.version) + " " + c.connection);
        HeaderSet request;
        request.version = c.version;
        request.connection = c.connection;
        EXPECT_EQ(RequestClosesConnection(request), c.closes);
    }
}

TEST(KeepAlive, PluginReplies) {
    const struct {
        const char* name;
        bool requestCloses;
        bool head;
        const char* status;
        const char* contentLength;
        const char* connection;
        bool keeps;
        // allowance is how many body bytes the reply may carry: 0 when no body may follow, the
        // declared length otherwise, and -1 when no length can be read, in which case the
        // connection is not kept, since the close must end the body.
        int64_t allowance;
    } cases[] = {
        {"declared length", false, false, "200 OK", "12", "", true, 12},
        {"the request closes", true, false, "200 OK", "12", "", false, 12},
        {"the plug-in says close", false, false, "200 OK", "12", "Close", false, 12},
        {"no length: the close ends the body", false, false, "200 OK", "", "", false, -1},
        {"a length that is no number", false, false, "200 OK", "12x", "keep-alive", false, -1},
        {"HEAD carries no body", false, true, "200 OK", "", "", true, 0},
        {"HEAD with a length", false, true, "200 OK", "99", "", true, 0},
        {"304", false, false, "304 Not Modified", "", "", true, 0},
        {"204", false, false, "204 No Content", "", "", true, 0},
        {"redirect with a body", false, false, "302 Found", "5", "", true, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderSet reply;
        reply.status = c.status;
        reply.contentLength = c.contentLength;
        reply.connection = c.connection;
        EXPECT_EQ(PluginReplyKeepsConnection(c.requestCloses, c.head, reply), c.keeps);
        EXPECT_EQ(PluginBodyAllowance(c.head, reply), c.allowance);
    }
}
