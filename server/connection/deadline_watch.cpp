#include "connection/deadline_watch.h"

#include <windows.h>

#include "connection/engine_calls.h"

namespace {

SRWLOCK g_deadlineLock = SRWLOCK_INIT;
RequestDeadlines g_deadlines;

}  // namespace

void WatchArrival(ConnectionId id, ArrivalStage stage, int64_t bodyBytes) {
    const uint32_t now = GetTickCount();
    AcquireSRWLockExclusive(&g_deadlineLock);
    g_deadlines.Note(id, stage, now, bodyBytes);
    ReleaseSRWLockExclusive(&g_deadlineLock);
}

// The lock is held across the disconnects: a connection closes (and its id
// becomes free for another) only after its close callback has taken the lock
// to forget it, so no id here names a newer connection. The clock is read
// under the lock, never before an arrival that is noted already.
void CloseOverdueRequests() {
    AcquireSRWLockExclusive(&g_deadlineLock);
    const uint32_t now = GetTickCount();
    for (uint32_t id : g_deadlines.Overdue(now)) {
        g_deadlines.Forget(id);
        g_engine.disconnect(g_server, id, TRUE);
    }
    ReleaseSRWLockExclusive(&g_deadlineLock);
}
