#include "connection/stall_sweep.h"

#include <gtest/gtest.h>

namespace {

// Looks at one connection every second: whether the reply waits and what the
// socket has taken so far; the index of the look that finds it stalled.
int StalledAtLook(const std::vector<std::pair<bool, int64_t>>& looks, uint64_t limit) {
    StallWatch watch;
    for (size_t i = 0; i < looks.size(); ++i)
        if (HasStalled(watch, looks[i].first, looks[i].second, 1000 * (i + 1), limit)) return static_cast<int>(i);
    return -1;
}

TEST(StallSweep, AWaitingReplyThatTakesNothingStallsAfterTheLimit) {
    const struct {
        const char* name;
        std::vector<std::pair<bool, int64_t>> looks;
        int stalledAt;
    } cases[] = {
        {"nothing taken while waiting", {{true, 0}, {true, 0}, {true, 0}, {true, 0}}, 3},
        {"bytes taken start the time anew", {{true, 5}, {true, 5}, {true, 6}, {true, 6}, {true, 6}, {true, 6}}, 5},
        {"a running reply is no stall", {{true, 5}, {false, 5}, {true, 5}, {true, 5}, {true, 5}}, 4},
        {"a reply that moves on never stalls", {{true, 1}, {true, 2}, {true, 3}, {true, 4}, {true, 5}}, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(StalledAtLook(c.looks, 3000), c.stalledAt);
    }
}

}  // namespace
