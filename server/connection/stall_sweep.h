// The stall limit of waiting replies: a connection whose reply has waited
// for room while its socket took nothing for a minute is closed (a client
// that stopped reading). The same sweep ends lingering closes whose time is
// over. The worker's idle thread sweeps once a second.
#pragma once
#include <cstdint>

#include "engine/engine_types.h"

constexpr uint64_t kStallLimitMs = 60000;

// What the sweep last saw of a connection.
struct StallWatch {
    int64_t taken = 0;    // the socket's taken bytes when they last changed
    uint64_t since = 0;   // when that was seen; 0 before the first look
};

// One look at a connection: true when its reply has waited for the limit
// while the taken bytes stayed the same. A reply that runs, or bytes taken,
// start the time anew.
bool HasStalled(StallWatch& watch, bool waiting, int64_t taken, uint64_t now, uint64_t limit);

// The sweep looks at the connection until its reply is over.
void WatchForStall(ConnectionId id);
// One pass over the watched connections at the time now.
void SweepStalledReplies(uint64_t now);
