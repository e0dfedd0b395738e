/*
 * Checks the interim 100 Continue reply line by line: the status, the server line, a Date whose
 * value changes from run to run, the html type from the MIME table, keep-alive, and the closing
 * blank line.
 */
#include "connection/engine_reply.h"

#include <gtest/gtest.h>

#include <vector>

#include "config/config_tables.h"

TEST(ContinueReply, SixLines) {
    Bytes reply = ContinueReply();
    std::vector<Bytes> lines = SplitBytes(reply, "\r\n");
    ASSERT_EQ(lines.size(), 6u) << reply;
    EXPECT_EQ(lines[0], "HTTP/1.1 100 Continue");
    EXPECT_EQ(lines[1], "Server: Varne/0.3.1");
    EXPECT_EQ(lines[2].compare(0, 6, "Date: "), 0);
    EXPECT_EQ(lines[3], "Content-Type: " + LookupMimeType(g_mimeTypes, "html"));
    EXPECT_EQ(lines[4], "Connection: Keep-Alive");
    EXPECT_EQ(lines[5], "");
    EXPECT_EQ(reply.substr(reply.size() - 4), "\r\n\r\n");
}
