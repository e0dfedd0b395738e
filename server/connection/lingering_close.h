// Lingering close. A reply that ends its connection while the client may
// still be sending (a body left unread, a refused header block, requests
// sent ahead) must not meet those bytes with a reset, which can destroy the
// reply before the client has read it. Once the socket has taken the reply,
// only the sending side is shut down; what the client still sends is read
// and dropped until it closes, and the connection is closed after a few
// quiet seconds or half a minute in all. No count of bytes ends it: a client
// that sends its whole body before it reads would otherwise meet the reset
// while its reply still waits unread; the dropped bytes are never kept.
#pragma once
#include <cstdint>

#include "engine/engine_types.h"

struct ConnectionContext;

constexpr uint64_t kLingerQuietLimitMs = 5000;
constexpr uint64_t kLingerTimeLimitMs = 30000;

// What a lingering connection has received since its reply was taken.
struct LingerWatch {
    uint64_t since = 0;        // when the sending side was shut down
    uint64_t lastBytesAt = 0;  // when bytes last arrived (since, before any)
};

// True when the lingering is over at the time now: quiet for the quiet limit,
// or lingering for the time limit. A time read before
// the watch was last stamped counts as the stamp's own.
bool LingerIsOver(const LingerWatch& watch, uint64_t now);

// The end of a reply that closes its connection, once the socket has taken
// all of it: a connection whose client may still be sending lingers (the
// stall sweep then watches it), any other is closed at once.
void CloseAfterReply(ConnectionId id, ConnectionContext& context);
// Notes that bytes came while the connection lingers (they are dropped), and
// closes it once its time is over. Nothing happens otherwise.
void DropLingeringBytes(ConnectionId id, ConnectionContext& context);
