/*
 * Keeps a clock for each connection whose request is arriving. Note moves a clock between stages
 * as bytes come, Forget drops it, and Overdue checks every clock against the current tick.
 */
#include "http/request_deadlines.h"

bool IsBodyTooSlow(uint32_t arrivingMs, int64_t bodyBytes) {
    // Compares bytes with rate × ms / 1000. After 60000 ms a body needs 30000 bytes, so 29999 is
    // too slow.
    return arrivingMs >= kBodyRateGraceMs && bodyBytes < kLowestBodyRate * arrivingMs / 1000;
}

void RequestDeadlines::Note(uint32_t connection, ArrivalStage stage, uint32_t now, int64_t bodyBytes) {
    if (stage == ArrivalStage::kNone) return Forget(connection);
    auto found = clocks_.find(connection);
    const ArrivalStage before = found != clocks_.end() ? found->second.stage : ArrivalStage::kNone;
    Clock& clock = clocks_[connection];
    // A stage's start is set only on entering it, so later segments of the same header or body
    // keep the first time.
    if (stage == ArrivalStage::kHeader && before != ArrivalStage::kHeader) clock.headerBegunAt = now;
    if (stage == ArrivalStage::kBody && before != ArrivalStage::kBody) clock.bodyBegunAt = now;
    clock.stage = stage;
    clock.lastArrivalAt = now;
    clock.bodyBytes = bodyBytes;
}

void RequestDeadlines::Forget(uint32_t connection) { clocks_.erase(connection); }

std::vector<uint32_t> RequestDeadlines::Overdue(uint32_t now) const {
    std::vector<uint32_t> overdue;
    for (const auto& [connection, clock] : clocks_) {
        // Unsigned subtraction gives the right elapsed time even across a tick wrap-around.
        bool stalled = now - clock.lastArrivalAt >= kRequestStallLimitMs;
        bool headerTooSlow = clock.stage == ArrivalStage::kHeader && now - clock.headerBegunAt >= kHeaderBlockLimitMs;
        bool bodyTooSlow =
            clock.stage == ArrivalStage::kBody && IsBodyTooSlow(now - clock.bodyBegunAt, clock.bodyBytes);
        if (stalled || headerTooSlow || bodyTooSlow) overdue.push_back(connection);
    }
    return overdue;
}
