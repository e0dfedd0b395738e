#include "connection/waiting_reply.h"

#include "connection/connection_context.h"
#include "connection/stall_sweep.h"

void CountHandedBytes(ConnectionContext& context, int64_t bytes) { context.handedBytes.fetch_add(bytes); }

void CountTakenBytes(ConnectionContext& context, int64_t bytes) { context.takenBytes.fetch_add(bytes); }

namespace {

int64_t UntakenBytes(const ConnectionContext& context) {
    return context.handedBytes.load() - context.takenBytes.load();
}

}  // namespace

bool HasRoom(const ConnectionContext& context) { return UntakenBytes(context) < kReplyQueueBound; }

bool HasRoomToResume(const ConnectionContext& context) { return UntakenBytes(context) <= kReplyResumeMark; }

void LeaveReplyLocked(ConnectionContext& context, std::unique_ptr<WaitingReply> reply) {
    context.waitingReply = std::move(reply);
    context.replyWaits.store(context.waitingReply != nullptr);
}

std::unique_ptr<WaitingReply> TakeReplyLocked(ConnectionContext& context) {
    context.replyWaits.store(false);
    return std::move(context.waitingReply);
}

void ParkReply(ConnectionId id, ConnectionContext& context, std::unique_ptr<WaitingReply> reply) {
    bool watched;
    {
        RecordLock hold(context);
        LeaveReplyLocked(context, std::move(reply));
        watched = context.stallWatched;
        context.stallWatched = true;
    }
    if (!watched) WatchForStall(id);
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
    context.roadBusy = true;
    return TakeReplyLocked(context);
}
