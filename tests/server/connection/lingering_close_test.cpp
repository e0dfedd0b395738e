/*
 * Checks LingerIsOver, which takes a watch of two millisecond stamps and the sweep's clock. The
 * first stamp is when the linger began and the second is when bytes last came. The linger ends
 * after 5000 ms with no bytes or 30000 ms after it began, and not while the clock reads earlier
 * than either stamp.
 */
#include "connection/lingering_close.h"

#include <gtest/gtest.h>

TEST(LingeringClose, EndsAfterQuietTimeOrHalfAMinute) {
    const uint64_t start = 1000000;
    const struct {
        const char* name;
        LingerWatch watch;
        uint64_t now;
        bool over;
    } cases[] = {
        {"nothing for 4.999 s", {start, start}, start + 4999, false},
        {"nothing for 5 s", {start, start}, start + 5000, true},
        {"bytes every few seconds for 29.999 s", {start, start + 27000}, start + 29999, false},
        {"bytes every few seconds for 30 s", {start, start + 28000}, start + 30000, true},
        {"bytes stamped after the sweep read its clock", {start, start + 9000}, start + 8999, false},
        {"begun after the sweep read its clock", {start, start}, start - 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(LingerIsOver(c.watch, c.now), c.over);
    }
}
