/*
 * Checks ReadContentLength over a whole header block. It returns false for a malformed value;
 * otherwise it reports whether the header is present and its value, which is 0 when absent. The
 * name matches in any case, only at the start of a line, and with the colon right after it. Spaces
 * around the digits are ignored. The digits must be plain decimal with no sign or list and no
 * larger than INT64_MAX, and a repeated header is accepted only with the same value.
 */
#include "content_length.h"

#include <gtest/gtest.h>

TEST(ReadContentLength, OneValueForTheWholeRequest) {
    struct Case {
        const char* headerLines;
        bool valid;
        bool present;
        int64_t value;
    } cases[] = {
        {"Host: a\r\n", true, false, 0},
        {"Content-Length: 10\r\n", true, true, 10},
        {"content-length: 10\r\n", true, true, 10},
        {"CONTENT-LENGTH:10\r\n", true, true, 10},
        {"Content-Length:   10  \r\n", true, true, 10},
        {"Content-Length: 0\r\n", true, true, 0},
        {"Content-Length: 4097\r\nHost: a\r\n", true, true, 4097},
        {"Content-Length: 9223372036854775807\r\n", true, true, INT64_MAX},
        {"Content-Length: 7\r\ncontent-length: 7\r\n", true, true, 7},
        {"X-Content-Length: 5\r\n", true, false, 0},
        {"Referer: a\r\nX: Content-Length: 5\r\n", true, false, 0},
        {"Content-Length: 7\r\nContent-Length: 8\r\n", false, true, 0},
        {"Content-Length: abc\r\n", false, false, 0},
        {"Content-Length: 10abc\r\n", false, false, 0},
        {"Content-Length: -1\r\n", false, false, 0},
        {"Content-Length: +5\r\n", false, false, 0},
        {"Content-Length: \r\n", false, false, 0},
        {"Content-Length: 5, 5\r\n", false, false, 0},
        {"Content-Length: 9223372036854775808\r\n", false, false, 0},
        {"Content-Length : 5\r\n", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.headerLines);
        int64_t value = -1;
        bool present = false;
        Text block = "POST /a HTTP/1.1\r\n" + std::string(c.headerLines) + "\r\n";
        ASSERT_EQ(ReadContentLength(block, &value, &present), c.valid);
        // After a false return neither output is checked, as the cases leave them open.
        if (!c.valid) continue;
        EXPECT_EQ(present, c.present);
        EXPECT_EQ(value, c.value);
    }
}

// The block's first line is skipped as the request line even when it reads like a Content-Length
// header; present becomes false and value 0.
TEST(ReadContentLength, RequestLineIsNotAHeaderLine) {
    int64_t value = -1;
    bool present = true;
    EXPECT_TRUE(ReadContentLength("Content-Length: 5\r\nHost: a\r\n\r\n", &value, &present));
    EXPECT_FALSE(present);
    EXPECT_EQ(value, 0);
}
