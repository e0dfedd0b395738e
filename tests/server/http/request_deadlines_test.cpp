/*
 * Checks RequestDeadlines, which tracks each connection's arrival stage by id through Note calls
 * carrying a millisecond tick and, on Overdue, returns the ids whose current stage has run past
 * its limit. Waiting for a request and reading a header block each get a minute from the stage's
 * first note, and a body must average at least 500 bytes a second once it has lasted a minute. A
 * kNone connection, idle between requests, was not flagged even after about 1000 s. Forget removes
 * an id from the check.
 */
#include "http/request_deadlines.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace {

struct Event {
    uint32_t at;
    ArrivalStage stage;
    int64_t bodyBytes = 0;  // at kBody: the body's bytes arrived so far
};

// Whether the connection is overdue at `now` after these events.
bool OverdueAfter(const std::vector<Event>& events, uint32_t now) {
    RequestDeadlines deadlines;
    // Every event goes to the same connection id, 7, so Overdue either lists 7 or does not.
    for (const Event& e : events) deadlines.Note(7, e.stage, e.at, e.bodyBytes);
    std::vector<uint32_t> overdue = deadlines.Overdue(now);
    return std::find(overdue.begin(), overdue.end(), 7u) != overdue.end();
}

struct Case {
    const char* name;
    std::vector<Event> events;
    uint32_t now;
    bool overdue;
};

void ExpectOverdue(const std::vector<Case>& cases) {
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(OverdueAfter(c.events, c.now), c.overdue);
    }
}

}  // namespace

// Boundaries are exact: an untouched connection is flagged at 60000 ms but not at 59999, and a
// header block is timed from its first kHeader note at start + 1000, so later lines do not extend
// it.
TEST(RequestDeadlines, StallsAndSlowHeaders) {
    using S = ArrivalStage;
    const uint32_t start = 0xFFFF0000u;  // the tick count wraps around meanwhile
    ExpectOverdue({
        {"opened, nothing sent for 59.999 s", {{start, S::kAwaiting}}, start + 59999, false},
        {"opened, nothing sent for 60 s", {{start, S::kAwaiting}}, start + 60000, true},
        {"header line every second, 59 s after its first byte",
         {{start, S::kAwaiting}, {start + 1000, S::kHeader}, {start + 59000, S::kHeader}}, start + 60000, false},
        {"header line every second, 60 s after its first byte",
         {{start, S::kAwaiting}, {start + 1000, S::kHeader}, {start + 60000, S::kHeader}}, start + 61000, true},
        {"header done, body arriving for minutes at 667 bytes a second",
         {{start, S::kHeader}, {start + 50000, S::kBody}, {start + 100000, S::kBody, 50000},
          {start + 150000, S::kBody, 100000}},
         start + 200000, false},
        {"body stalled for a minute", {{start, S::kHeader}, {start + 1000, S::kBody}}, start + 61000, true},
        {"answered, then idle between requests", {{start, S::kHeader}, {start + 1000, S::kNone}}, start + 999999,
         false},
        {"a new header block has its own minute",
         {{start, S::kHeader}, {start + 30000, S::kNone}, {start + 50000, S::kHeader}}, start + 100000, false},
    });
}

// Id 3 has been in its body stage with no bytes for 20 s, under the minute, and id 2 is forgotten,
// so only id 1, waiting since tick 0, is overdue at 70000.
TEST(RequestDeadlines, ForgottenConnectionsAreNeverOverdue) {
    RequestDeadlines deadlines;
    deadlines.Note(1, ArrivalStage::kAwaiting, 0);
    deadlines.Note(2, ArrivalStage::kHeader, 0);
    deadlines.Note(3, ArrivalStage::kBody, 50000);
    deadlines.Forget(2);
    EXPECT_EQ(deadlines.Overdue(70000), std::vector<uint32_t>{1});
}

// The lowest body rate, 500 bytes a second on average since the body began,
// holds once the body has been arriving for a minute; bytes that keep coming
// never save a body that is slower than that.
TEST(RequestDeadlines, SlowBodies) {
    using S = ArrivalStage;
    const uint32_t start = 0xFFFFF000u;  // the tick count wraps around meanwhile
    // Builds a body that gains bytesPerStep every stepMs, as a running total: trickle(499, 1000,
    // 60000) ends at 29940 bytes after 60 s, under the 30000 that 500 bytes a second needs.
    auto trickle = [start](int64_t bytesPerStep, uint32_t stepMs, uint32_t until) {
        std::vector<Event> events = {{start, S::kBody, 0}};
        for (uint32_t t = stepMs; t <= until; t += stepMs)
            events.push_back({start + t, S::kBody, bytesPerStep * t / stepMs});
        return events;
    };
    // Two traced rows: 10000001 bytes over 19059 s averages about 525 a second and passes, while
    // 60020 bytes over 121 s averages about 496 and fails.
    ExpectOverdue({
        {"one byte every 5 s, 59.999 s in", trickle(1, 5000, 55000), start + 59999, false},
        {"one byte every 5 s, 60 s in", trickle(1, 5000, 60000), start + 60000, true},
        {"499 bytes a second", trickle(499, 1000, 60000), start + 60000, true},
        {"500 bytes a second", trickle(500, 1000, 60000), start + 60000, false},
        {"500 bytes a second for an hour", trickle(500, 1000, 3600000), start + 3600000, false},
        {"10 MB in the first second, one more byte 5 hours later",
         {{start, S::kBody, 0}, {start + 1000, S::kBody, 10000000}, {start + 19000000, S::kBody, 10000001}},
         start + 19059000, false},
        {"fast for a minute, then slow until the average falls below 500",
         {{start, S::kBody, 0}, {start + 60000, S::kBody, 60000}, {start + 110000, S::kBody, 60010},
          {start + 120000, S::kBody, 60020}},
         start + 121000, true},
        {"the header block's time does not count for its body",
         {{start, S::kHeader}, {start + 59000, S::kBody, 0}, {start + 60000, S::kBody, 1}}, start + 61000, false},
        {"a new request's body has its own minute",
         {{start, S::kBody, 0}, {start + 59000, S::kBody, 100}, {start + 59500, S::kNone},
          {start + 59600, S::kBody, 10}},
         start + 61000, false},
    });
}
