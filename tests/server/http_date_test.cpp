/*
 * FormatHttpDate renders a DateTime as the fixed GMT form with a weekday, zero-padded day and
 * time, and a three-letter month, across leap days and distant years.
 */
#include "http_date.h"

#include <gtest/gtest.h>

TEST(HttpDate, FixedForm) {
    struct Case {
        DateTime time;
        const char* text;
    } cases[] = {
        {{1994, 11, 6, 8, 49, 37}, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {{2016, 3, 1, 9, 5, 3}, "Tue, 01 Mar 2016 09:05:03 GMT"},
        {{2000, 2, 29, 23, 59, 59}, "Tue, 29 Feb 2000 23:59:59 GMT"},
        {{1601, 1, 1, 0, 0, 0}, "Mon, 01 Jan 1601 00:00:00 GMT"},
        {{2026, 12, 12, 13, 49, 36}, "Sat, 12 Dec 2026 13:49:36 GMT"},
    };
    for (const Case& c : cases) EXPECT_EQ(FormatHttpDate(c.time), c.text);
}
