#include "connection/connection_events.h"

#include "connection/connection_registry.h"
#include "connection/deadline_watch.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/frame_segment.h"
#include "connection/lingering_close.h"
#include "connection/request.h"
#include "connection/request_body.h"
#include "process/globals.h"
#include "routing/request_dispatch.h"

namespace {

// Answers a complete request; false when its connection is closing or its
// reply waits for room.
bool HandleRequest(ConnectionId id, ConnectionContext& context, bool isPost) {
    WatchArrival(id, ArrivalStage::kNone);
    std::unique_ptr<Request> request = TakeCompleteRequest(id, context, isPost);
    AnswerRequest(*request);
    return !ConnectionOver(context) && !HasWaitingReply(context);
}

bool BodyIsWanted(ConnectionId id, ConnectionContext& context, bool isPost) {
    auto request = std::make_unique<Request>(id, context, isPost);
    const bool wanted = PluginWillAnswer(*request);
    KeepRoutedRequest(std::move(request));
    return wanted;
}

void SendBadRequest(ConnectionId id, ConnectionContext& context, bool headRequest) {
    SendServerReply(id, ErrorPage400(g_settings, ClientIpText(context), ClientPortText(context), headRequest));
}

// Notes where the connection's next request stands once a segment is
// framed, and how much of its body has arrived.
void WatchAfterFraming(ConnectionId id, ConnectionContext& context) {
    ArrivalStage stage = ArrivalStage::kNone;
    int64_t bodyBytes = 0;
    {
        RecordLock hold(context);
        const RequestFramer& framer = context.framer;
        const bool open = !IsOverLocked(context);
        if (open && framer.phase == kFramerBody) {
            stage = ArrivalStage::kBody;
            bodyBytes = framer.contentLength - framer.bodyRemaining;
        } else if (open && framer.phase == kFramerStart && !framer.pending.empty()) {
            stage = ArrivalStage::kHeader;
        }
    }
    WatchArrival(id, stage, bodyBytes);
}

FramingActions ActionsFor(ConnectionId id, ConnectionContext& context) {
    FramingActions actions;
    actions.sendContinue = [id] { SendContinue(id); };
    actions.spoolBody = [&context](int phase, const Bytes& bytes) { SpoolBody(context, phase, bytes); };
    actions.bodyIsWanted = [id, &context](bool isPost) { return BodyIsWanted(id, context, isPost); };
    actions.handleRequest = [id, &context](bool isPost) { return HandleRequest(id, context, isPost); };
    actions.sendBadRequest = [id, &context](bool headRequest) { SendBadRequest(id, context, headRequest); };
    actions.disconnect = [id] { DisconnectNow(id); };
    return actions;
}

}  // namespace

ListenerResult OnAccept(ConnectionId id, SOCKET socket) {
    if (!AttachContext(id, socket)) {
        DisconnectNow(id);
        return ResultOk;
    }
    WatchArrival(id, ArrivalStage::kAwaiting);
    return ResultOk;
}

// Frames the segment: each request that it completes is answered here, on
// this thread, unless another thread frames or answers the connection, or a
// reply waits for room: the bytes then wait their turn.
ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) {
    HeldRecord held(id);
    if (held.context == nullptr || length < 0) return ResultOk;
    if (ConnectionOver(*held.context)) {
        DropLingeringBytes(id, *held.context);
        return ResultOk;
    }
    const FramingActions actions = ActionsFor(id, *held.context);
    if (ReceiveSegment(*held.context, reinterpret_cast<const char*>(data), static_cast<size_t>(length), actions))
        DriveRoad(*held.context, actions, nullptr);
    WatchAfterFraming(id, *held.context);
    return ResultOk;
}

// The socket took bytes: a reply that waited for room goes on here, on this
// thread, once there is room again; a connection whose last reply closes it
// is closed once the socket has taken all of it.
ListenerResult OnSend(ConnectionId id, const BYTE*, int length) {
    HeldRecord held(id);
    if (held.context == nullptr) return ResultOk;
    std::unique_ptr<WaitingReply> reply = TakeReplyWithRoom(*held.context, length);
    if (reply) {
        DriveRoad(*held.context, ActionsFor(id, *held.context), std::move(reply));
        WatchAfterFraming(id, *held.context);
    }
    CloseIfAllSent(id, *held.context);
    return ResultOk;
}

ListenerResult OnClose(ConnectionId id, CloseOp, int) {
    WatchArrival(id, ArrivalStage::kNone);
    DetachContext(id);
    return ResultOk;
}

ListenerResult OnShutdown() { return ResultOk; }
