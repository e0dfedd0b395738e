/*
 * Bounds how many reply bytes each connection may have unsent: the bytes handed to the engine
 * minus the bytes the socket took decide whether a reply hands more, waits on the record or
 * resumes. A waiting reply is parked under the record's lock and watched by the stall sweep. Send
 * reports count taken bytes and hand the reply back once enough are taken.
 */
#include "connection/waiting_reply.h"

#include "connection/connection_context.h"
#include "connection/connection_registry.h"
#include "connection/lingering_close.h"
#include "connection/stall_sweep.h"

void CountHandedBytes(ConnectionContext& context, int64_t bytes) { context.handedBytes.fetch_add(bytes); }

void CountTakenBytes(ConnectionContext& context, int64_t bytes) { context.takenBytes.fetch_add(bytes); }

namespace {

int64_t UntakenBytes(const ConnectionContext& context) {
    return context.handedBytes.load() - context.takenBytes.load();
}

}  // namespace

bool HasRoom(const ConnectionContext& context) { return ReplyRoom(context) > 0; }

// Example: 1,200,000 handed and 300,000 taken leave 900,000 untaken, so 148,576 bytes of room; a
// waiting reply resumes only once untaken falls to 524,288.
int64_t ReplyRoom(const ConnectionContext& context) { return kReplyQueueBound - UntakenBytes(context); }

bool HasRoomToResume(const ConnectionContext& context) { return UntakenBytes(context) <= kReplyResumeMark; }

void LeaveReplyLocked(ConnectionContext& context, std::unique_ptr<WaitingReply> reply) {
    context.waitingReply = std::move(reply);
    // replyWaits mirrors whether a reply is parked, so TakeReplyWithRoom can skip the lock when
    // none is.
    context.replyWaits.store(context.waitingReply != nullptr);
}

std::unique_ptr<WaitingReply> TakeReplyLocked(ConnectionContext& context) {
    context.replyWaits.store(false);
    return std::move(context.waitingReply);
}

namespace {

// The caller holds the record's lock; the caller then watches the connection
// when this says so.
bool StartWatchingLocked(ConnectionContext& context) {
    // True only for the first wait since the sweep last forgot the connection, so the connection
    // joins the watch once.
    const bool watched = context.stallWatched;
    context.stallWatched = true;
    return !watched;
}

}  // namespace

void ParkReply(ConnectionId id, ConnectionContext& context, std::unique_ptr<WaitingReply> reply) {
    bool watch;
    {
        RecordLock hold(context);
        LeaveReplyLocked(context, std::move(reply));
        watch = StartWatchingLocked(context);
    }
    if (watch) WatchForStall(id);
}

bool HasWaitingReply(ConnectionContext& context) {
    RecordLock hold(context);
    return context.waitingReply != nullptr;
}

std::unique_ptr<WaitingReply> TakeReplyWithRoom(ConnectionContext& context, int64_t takenBytes) {
    CountTakenBytes(context, takenBytes);
    if (!context.replyWaits.load()) return nullptr;
    RecordLock hold(context);
    if (context.roadBusy || !context.waitingReply || context.closing || context.closed ||
        !HasRoomToResume(context))
        return nullptr;
    // Marking the road busy gives the caller sole use of the reply; a later report then finds it
    // busy and gets nothing.
    context.roadBusy = true;
    return TakeReplyLocked(context);
}

void CloseWhenSent(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return DisconnectNow(id);
    bool watch;
    {
        RecordLock hold(*context);
        if (IsOverLocked(*context)) return;
        context->closing = true;
        context->closeWhenSent.store(true);
        watch = StartWatchingLocked(*context);
    }
    if (watch) WatchForStall(id);
    // Checked at once, since every handed byte may already have been taken.
    CloseIfAllSent(id, *context);
}

void CloseIfAllSent(ConnectionId id, ConnectionContext& context) {
    if (context.closeWhenSent.load() && UntakenBytes(context) <= 0) CloseAfterReply(id, context);
}
