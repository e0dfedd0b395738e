#include "http/request_deadlines.h"

void RequestDeadlines::Note(uint32_t connection, ArrivalStage stage, uint32_t now) {
    if (stage == ArrivalStage::kNone) return Forget(connection);
    auto found = clocks_.find(connection);
    const bool headerGoesOn = found != clocks_.end() && found->second.stage == ArrivalStage::kHeader;
    Clock& clock = clocks_[connection];
    if (stage == ArrivalStage::kHeader && !headerGoesOn) clock.headerBegunAt = now;
    clock.stage = stage;
    clock.lastArrivalAt = now;
}

void RequestDeadlines::Forget(uint32_t connection) { clocks_.erase(connection); }

std::vector<uint32_t> RequestDeadlines::Overdue(uint32_t now) const {
    std::vector<uint32_t> overdue;
    for (const auto& [connection, clock] : clocks_) {
        bool stalled = now - clock.lastArrivalAt >= kRequestStallLimitMs;
        bool headerTooSlow = clock.stage == ArrivalStage::kHeader && now - clock.headerBegunAt >= kHeaderBlockLimitMs;
        if (stalled || headerTooSlow) overdue.push_back(connection);
    }
    return overdue;
}
