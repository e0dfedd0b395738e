#include "http/request_deadlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Event {
    uint32_t at;
    ArrivalStage stage;
};

// Whether the connection is overdue at `now` after these events.
bool OverdueAfter(const std::vector<Event>& events, uint32_t now) {
    RequestDeadlines deadlines;
    for (const Event& e : events) deadlines.Note(7, e.stage, e.at);
    std::vector<uint32_t> overdue = deadlines.Overdue(now);
    return std::find(overdue.begin(), overdue.end(), 7u) != overdue.end();
}

}  // namespace

TEST(RequestDeadlines, StallsAndSlowHeaders) {
    using S = ArrivalStage;
    const uint32_t start = 0xFFFF0000u;  // the tick count wraps around meanwhile
    const struct {
        const char* name;
        std::vector<Event> events;
        uint32_t now;
        bool overdue;
    } cases[] = {
        {"opened, nothing sent for 59.999 s", {{start, S::kAwaiting}}, start + 59999, false},
        {"opened, nothing sent for 60 s", {{start, S::kAwaiting}}, start + 60000, true},
        {"header line every second, 59 s after its first byte",
         {{start, S::kAwaiting}, {start + 1000, S::kHeader}, {start + 59000, S::kHeader}}, start + 60000, false},
        {"header line every second, 60 s after its first byte",
         {{start, S::kAwaiting}, {start + 1000, S::kHeader}, {start + 60000, S::kHeader}}, start + 61000, true},
        {"header done, body arriving slowly for minutes",
         {{start, S::kHeader}, {start + 50000, S::kBody}, {start + 100000, S::kBody}, {start + 150000, S::kBody}},
         start + 200000, false},
        {"body stalled for a minute", {{start, S::kHeader}, {start + 1000, S::kBody}}, start + 61000, true},
        {"answered, then idle between requests", {{start, S::kHeader}, {start + 1000, S::kNone}}, start + 999999,
         false},
        {"a new header block has its own minute",
         {{start, S::kHeader}, {start + 30000, S::kNone}, {start + 50000, S::kHeader}}, start + 100000, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverdueAfter(c.events, c.now), c.overdue);
    }
}

TEST(RequestDeadlines, ForgottenConnectionsAreNeverOverdue) {
    RequestDeadlines deadlines;
    deadlines.Note(1, ArrivalStage::kAwaiting, 0);
    deadlines.Note(2, ArrivalStage::kHeader, 0);
    deadlines.Note(3, ArrivalStage::kBody, 50000);
    deadlines.Forget(2);
    EXPECT_EQ(deadlines.Overdue(70000), std::vector<uint32_t>{1});
}
