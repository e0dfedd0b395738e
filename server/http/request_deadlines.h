// Deadlines of requests that are still arriving. A connection whose next
// request is unfinished (nothing yet since it opened, a header block, or a
// body) is closed when it receives nothing for a minute, a header block
// must be complete within a minute of its first byte, and a body that has
// been arriving for a minute must have come at 500 bytes a second on
// average, whatever KeepAlive says. Connections between requests, and
// requests being answered, have no deadline here. Times are millisecond
// ticks that may wrap around.
#pragma once
#include <cstdint>
#include <unordered_map>
#include <vector>

// An unfinished request that receives nothing for this long is closed.
constexpr uint32_t kRequestStallLimitMs = 60000;
// A header block must be complete this long after its first byte.
constexpr uint32_t kHeaderBlockLimitMs = 60000;
// A body is held to the lowest rate once it has been arriving this long.
constexpr uint32_t kBodyRateGraceMs = 60000;
constexpr int64_t kLowestBodyRate = 500;  // bytes a second, on average since the body began

// True when a body that has been arriving for that many milliseconds, and of
// which that many bytes have come, is too slow: its time is past the grace
// and its average rate below the lowest.
bool IsBodyTooSlow(uint32_t arrivingMs, int64_t bodyBytes);

enum class ArrivalStage {
    kNone,      // no request arriving: between requests, or being answered
    kAwaiting,  // the connection is open and its first request has not begun
    kHeader,    // a header block has begun
    kBody,      // the header block is in and the body is arriving
};

class RequestDeadlines {
public:
    // Bytes arrived for the connection (or it opened) and framing left it at
    // this stage; at kBody, bodyBytes of the body have come so far. kNone
    // drops the connection's deadlines.
    void Note(uint32_t connection, ArrivalStage stage, uint32_t now, int64_t bodyBytes = 0);
    void Forget(uint32_t connection);
    // The connections whose deadline has passed.
    std::vector<uint32_t> Overdue(uint32_t now) const;

private:
    struct Clock {
        ArrivalStage stage;
        uint32_t headerBegunAt;
        uint32_t lastArrivalAt;
        uint32_t bodyBegunAt;
        int64_t bodyBytes;
    };
    std::unordered_map<uint32_t, Clock> clocks_;
};
