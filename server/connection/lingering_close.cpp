#include "connection/lingering_close.h"

#include <winsock2.h>

#include "connection/connection_context.h"
#include "connection/connection_registry.h"

namespace {

// Bytes of the client's that the server has not read: a request refused or
// answered before its end, or requests sent ahead of the reply.
bool ClientMayStillSend(const ConnectionContext& context) {
    return context.framer.phase == kFramerClosed || !context.framer.pending.empty();
}

// Shuts the sending side down, under the record's lock: the engine closes
// the socket only after the close callback has marked the record closed.
bool StartLingeringLocked(ConnectionContext& context) {
    if (!ClientMayStillSend(context) || context.socket == INVALID_SOCKET) return false;
    if (shutdown(context.socket, SD_SEND) != 0) return false;
    const uint64_t now = GetTickCount64();
    context.lingering = true;
    context.linger = LingerWatch{now, now};
    return true;
}

}  // namespace

bool LingerIsOver(const LingerWatch& watch, uint64_t now) {
    const uint64_t quiet = now > watch.lastBytesAt ? now - watch.lastBytesAt : 0;
    const uint64_t lingered = now > watch.since ? now - watch.since : 0;
    return quiet >= kLingerQuietLimitMs || lingered >= kLingerTimeLimitMs;
}

void CloseAfterReply(ConnectionId id, ConnectionContext& context) {
    {
        RecordLock hold(context);
        if (context.closed || !context.closeWhenSent.load()) return;
        if (StartLingeringLocked(context)) {
            context.closeWhenSent.store(false);
            return;
        }
    }
    DisconnectNow(id);
}

void DropLingeringBytes(ConnectionId id, ConnectionContext& context) {
    bool over;
    {
        RecordLock hold(context);
        if (!context.lingering) return;
        context.linger.lastBytesAt = GetTickCount64();
        over = LingerIsOver(context.linger, context.linger.lastBytesAt);
    }
    if (over) DisconnectNow(id);
}
