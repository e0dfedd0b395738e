/*
 * Checks how PluginReply uses the request and the plug-in's header block to decide how many bytes
 * of each body write reach the client, and whether the connection closes after the request. The
 * calls run in this order: StartPluginReply on the request, then TakeReplyHeaders if headers are
 * sent, which may rewrite the response's Connection and Content-Length in place, then
 * TakeBodyAllowance for each write, then ClosesAtEnd. TakeErrorPage stands in for headers and body
 * when the reply is an error page.
 */
#include "plugin-host/plugin_reply.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

HeaderSet Request(const char* method, const char* version, const char* connection) {
    HeaderSet request;
    request.method = method;
    request.version = version;
    request.connection = connection;
    return request;
}

// An empty connection means the plug-in set no Connection value of its own.
HeaderSet Reply(const char* status, const char* contentLength, const char* connection = "") {
    HeaderSet response;
    response.status = status;
    response.contentLength = contentLength;
    response.connection = connection;
    return response;
}

// What goes to the client of each write, and whether the connection ends
// with the request, for the plug-in's header block (when it sends one) and
// a run of writes.
TEST(PluginReply, HoldsTheBodyToWhatTheClientReadsAndClosesWhenItCannotTell) {
    // writes are the lengths the plug-in passes one after another, and allowed are the counts
    // expected back. For a declared length of 5 with writes of 3, 4 and 2, the allowance is 3,
    // then the 2 that are left, then 0.
    struct Case {
        const char* what;
        HeaderSet request;
        bool sendsHeaders;
        HeaderSet response;
        std::vector<size_t> writes, allowed;
        const char* connection;  // the header block's Connection value as sent
        bool closes;
    } cases[] = {
        {"the declared length", Request("GET", "HTTP/1.1", ""), true, Reply("200 OK", "5"), {3, 4, 2}, {3, 2, 0},
         "Keep-Alive", false},
        {"a body short of its length", Request("GET", "HTTP/1.1", ""), true, Reply("200 OK", "10"), {3}, {3},
         "Keep-Alive", true},
        {"no length", Request("GET", "HTTP/1.1", ""), true, Reply("200 OK", ""), {3, 4}, {3, 4}, "close", true},
        {"HEAD", Request("HEAD", "HTTP/1.1", ""), true, Reply("200 OK", "5"), {5}, {0}, "Keep-Alive", false},
        {"304", Request("GET", "HTTP/1.1", ""), true, Reply("304 Not Modified", ""), {2}, {0}, "Keep-Alive", false},
        {"204 with a length", Request("GET", "HTTP/1.1", ""), true, Reply("204 No Content", "27"), {27}, {0},
         "Keep-Alive", false},
        {"the plug-in says close", Request("GET", "HTTP/1.1", ""), true, Reply("200 OK", "2", "close"), {2}, {2},
         "close", true},
        {"HTTP/1.0 without keep-alive", Request("GET", "HTTP/1.0", ""), true, Reply("200 OK", "2"), {2}, {2},
         "close", true},
        {"body without a header block", Request("GET", "HTTP/1.1", ""), false, HeaderSet(), {4}, {4}, "", false},
        {"no reply at all", Request("GET", "HTTP/1.1", ""), false, HeaderSet(), {}, {}, "", true},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        PluginReply reply = StartPluginReply(c.request);
        if (c.sendsHeaders) TakeReplyHeaders(reply, c.response);
        // Checks the Connection value TakeReplyHeaders wrote into the response; when no header
        // block was sent, the value stays empty.
        EXPECT_EQ(c.response.connection, c.connection);
        std::vector<size_t> allowed;
        for (size_t length : c.writes) allowed.push_back(TakeBodyAllowance(reply, length));
        EXPECT_EQ(allowed, c.allowed);
        // Closing is expected when the client cannot tell where the body ends (no length, or a
        // body short of it), when the plug-in or an HTTP/1.0 request without keep-alive asks for
        // it, and when nothing was sent at all.
        EXPECT_EQ(ClosesAtEnd(reply), c.closes);
    }
}

// A 204 or 304 goes out without a Content-Length, whatever the plug-in said.
TEST(PluginReply, NoLengthOn204And304) {
    // 200 OK is the control case: its length passes through unchanged.
    for (const char* status : {"204 No Content", "304 Not Modified", "200 OK"}) {
        SCOPED_TRACE(status);
        PluginReply reply = StartPluginReply(Request("GET", "HTTP/1.1", ""));
        HeaderSet response = Reply(status, "27");
        TakeReplyHeaders(reply, response);
        EXPECT_EQ(response.contentLength, Text(status) == "200 OK" ? "27" : "");
    }
}

// An error page is the whole reply; its Connection value is the request's.
TEST(PluginReply, AnErrorPageEndsTheBody) {
    for (bool closes : {false, true}) {
        PluginReply reply = StartPluginReply(Request("GET", "HTTP/1.1", closes ? "close" : ""));
        // StartPluginReply sets pageConnection from the request alone, before any error page is
        // taken.
        EXPECT_EQ(reply.pageConnection, closes ? "close" : "Keep-Alive");
        TakeErrorPage(reply);
        // Once the error page is taken, even a 7-byte write gets no allowance.
        EXPECT_EQ(TakeBodyAllowance(reply, 7), 0u);
        EXPECT_EQ(ClosesAtEnd(reply), closes);
    }
}

}  // namespace
