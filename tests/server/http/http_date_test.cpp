/*
 * Checks FormatHttpDate, which writes a DateTime as weekday, two-digit day, month name, four-digit
 * year and zero-padded time followed by GMT, with the weekday worked out from the date alone.
 */
#include "http/http_date.h"

#include <gtest/gtest.h>

#include <regex>

TEST(HttpDate, FormatsTheFixedForm) {
    // The rows span 1601 to 2026 and include 29 Feb 2000 and 1 Mar 1900, so a weekday miscounted
    // across a century's leap rule would show.
    struct Case {
        DateTime time;
        const char* expected;
    } cases[] = {
        {{1994, 11, 6, 8, 49, 37}, "Sun, 06 Nov 1994 08:49:37 GMT"},
        {{2016, 3, 1, 9, 5, 3}, "Tue, 01 Mar 2016 09:05:03 GMT"},
        {{1970, 1, 1, 0, 0, 0}, "Thu, 01 Jan 1970 00:00:00 GMT"},
        {{2000, 2, 29, 23, 59, 59}, "Tue, 29 Feb 2000 23:59:59 GMT"},
        {{1900, 3, 1, 12, 0, 0}, "Thu, 01 Mar 1900 12:00:00 GMT"},
        {{2026, 12, 31, 10, 10, 10}, "Thu, 31 Dec 2026 10:10:10 GMT"},
        {{1601, 1, 1, 0, 0, 0}, "Mon, 01 Jan 1601 00:00:00 GMT"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.expected);
        EXPECT_EQ(FormatHttpDate(c.time), c.expected);
    }
}

// The clock is live, so only a year floor and the shape of the text are checked.
TEST(HttpDate, CurrentUtcTimeFormatsAsADate) {
    DateTime now = CurrentUtcTime();
    EXPECT_GE(now.year, 2020);
    EXPECT_TRUE(std::regex_match(FormatHttpDate(now),
                                 std::regex("(Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
                                            "Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT")));
}
