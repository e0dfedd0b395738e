#include "connection/stall_sweep.h"

#include <windows.h>

#include <set>
#include <vector>

#include "connection/connection_registry.h"
#include "connection/lingering_close.h"

namespace {

SRWLOCK g_watchLock = SRWLOCK_INIT;
std::set<ConnectionId> g_watched;

std::vector<ConnectionId> WatchedIds() {
    AcquireSRWLockShared(&g_watchLock);
    std::vector<ConnectionId> ids(g_watched.begin(), g_watched.end());
    ReleaseSRWLockShared(&g_watchLock);
    return ids;
}

void Forget(ConnectionId id) {
    AcquireSRWLockExclusive(&g_watchLock);
    g_watched.erase(id);
    ReleaseSRWLockExclusive(&g_watchLock);
}

// True when the connection's reply stalled, or its lingering close is over.
// A connection without a reply in progress leaves the watch (under its
// record's lock, so that a reply that waits anew registers again). A
// connection that closes once its last bytes are taken waits like a reply.
bool LookAt(ConnectionId id, ConnectionContext& context, uint64_t now) {
    RecordLock hold(context);
    if (context.lingering) return LingerIsOver(context.linger, now);
    const bool waiting = context.waitingReply != nullptr || context.closeWhenSent.load();
    if (!waiting && !context.roadBusy) {
        context.stallWatched = false;
        Forget(id);
        return false;
    }
    StallWatch watch{context.stallTaken, context.stallSince};
    bool stalled = HasStalled(watch, waiting, context.takenBytes.load(), now, kStallLimitMs);
    context.stallTaken = watch.taken;
    context.stallSince = watch.since;
    return stalled;
}

}  // namespace

bool HasStalled(StallWatch& watch, bool waiting, int64_t taken, uint64_t now, uint64_t limit) {
    if (!waiting || taken != watch.taken || watch.since == 0) {
        watch.taken = taken;
        watch.since = now;
        return false;
    }
    return now - watch.since >= limit;
}

void WatchForStall(ConnectionId id) {
    AcquireSRWLockExclusive(&g_watchLock);
    g_watched.insert(id);
    ReleaseSRWLockExclusive(&g_watchLock);
}

void SweepStalledReplies(uint64_t now) {
    for (ConnectionId id : WatchedIds()) {
        HeldRecord held(id);
        if (held.context == nullptr) {
            Forget(id);
            continue;
        }
        if (LookAt(id, *held.context, now)) DisconnectNow(id);
    }
}
