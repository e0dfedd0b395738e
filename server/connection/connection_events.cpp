#include "connection/connection_events.h"

#include <new>

#include "connection/deadline_watch.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/frame_segment.h"
#include "connection/request_body.h"
#include "process/globals.h"
#include "routing/get_handler.h"
#include "routing/post_dispatch.h"

namespace {

// The connection whose receive callback runs on this thread.
struct Delivery {
    ConnectionId id;
    ConnectionContext* context;
};
thread_local Delivery t_delivery = {0, nullptr};

void FreeContext(ConnectionContext* context) {
    ReleaseSpoolFiles(*context);
    delete context;
}

bool IsOver(ConnectionContext& context) {
    RecordLock hold(context);
    return context.closing || context.closed;
}

// Answers a complete request; false when its connection is closing.
bool HandleRequest(ConnectionId id, bool isPost) {
    WatchArrival(id, ArrivalStage::kNone);
    if (isPost)
        DispatchPostRequest(id);
    else
        HandleGetRequest(id);
    ConnectionContext* context = ContextOf(id);
    return context != nullptr && !IsOver(*context);
}

bool BodyIsWanted(ConnectionContext& context) {
    Bytes header;
    {
        RecordLock hold(context);
        header = context.requestBuffer;
    }
    RouteResult route;
    RouteRequest(header, VE_Server_GetConnectionCount(g_server), route);
    return AnsweringPlugin(route) != nullptr;
}

void SendBadRequest(ConnectionId id, bool headRequest) {
    SendServerReply(id, ErrorPage400(g_settings, RemoteIpText(id), RemotePort(id), headRequest));
    DisconnectNow(id);
}

// Where the connection's next request stands once a segment is framed.
ArrivalStage StageAfterFraming(ConnectionContext& context) {
    RecordLock hold(context);
    if (context.closing || context.closed) return ArrivalStage::kNone;
    if (context.framer.phase == kFramerBody) return ArrivalStage::kBody;
    if (context.framer.phase == kFramerStart && !context.framer.pending.empty()) return ArrivalStage::kHeader;
    return ArrivalStage::kNone;
}

FramingActions ActionsFor(ConnectionId id, ConnectionContext& context) {
    FramingActions actions;
    actions.sendContinue = [id] { SendContinue(id); };
    actions.spoolBody = [&context](int phase, const Bytes& bytes) { SpoolBody(context, phase, bytes); };
    actions.bodyIsWanted = [&context] { return BodyIsWanted(context); };
    actions.handleRequest = [id](bool isPost) { return HandleRequest(id, isPost); };
    actions.sendBadRequest = [id](bool headRequest) { SendBadRequest(id, headRequest); };
    actions.disconnect = [id] { DisconnectNow(id); };
    return actions;
}

}  // namespace

ConnectionContext* ContextOf(ConnectionId id) {
    if (t_delivery.context != nullptr && t_delivery.id == id) return t_delivery.context;
    PVOID extra = nullptr;
    if (!VE_Server_GetConnectionExtra(g_server, id, &extra)) return nullptr;
    return static_cast<ConnectionContext*>(extra);
}

bool ConnectionClosed(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    return context != nullptr && IsOver(*context);
}

ListenerResult OnAccept(ConnectionId id, SOCKET) {
    ConnectionContext* context = new (std::nothrow) ConnectionContext;
    if (context == nullptr) {
        DisconnectNow(id);
        return ResultOk;
    }
    context->spoolNumber = NewSpoolNumber();
    VE_Server_SetConnectionExtra(g_server, id, context);
    WatchArrival(id, ArrivalStage::kAwaiting);
    return ResultOk;
}

// Frames the segment: each request that it completes is answered here, on
// this thread, before the engine reads the next segment of the connection.
ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length) {
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr || length < 0 || IsOver(*context)) return ResultOk;
    const Delivery outer = t_delivery;
    t_delivery = {id, context};
    FrameSegment(*context, reinterpret_cast<const char*>(data), static_cast<size_t>(length),
                 ActionsFor(id, *context));
    t_delivery = outer;
    WatchArrival(id, StageAfterFraming(*context));
    bool closed;
    {
        RecordLock hold(*context);
        closed = context->closed;
    }
    if (closed) FreeContext(context);
    return ResultOk;
}

ListenerResult OnSend(ConnectionId, const BYTE*, int) { return ResultOk; }

// Detaches and frees the record; one whose receive callback is still running
// on this thread (the engine closed it from inside a send) is freed when
// that callback returns.
ListenerResult OnClose(ConnectionId id, CloseOp, int) {
    WatchArrival(id, ArrivalStage::kNone);
    PVOID extra = nullptr;
    if (!VE_Server_GetConnectionExtra(g_server, id, &extra) || extra == nullptr) return ResultOk;
    VE_Server_SetConnectionExtra(g_server, id, nullptr);
    ConnectionContext* context = static_cast<ConnectionContext*>(extra);
    {
        RecordLock hold(*context);
        context->closed = true;
    }
    if (t_delivery.context != context) FreeContext(context);
    return ResultOk;
}

ListenerResult OnShutdown() { return ResultOk; }

void ResetConnectionRequest(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return;
    ReleaseSpoolFiles(*context);
    RecordLock hold(*context);
    ClearRequest(*context);
}

void DisconnectNow(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    if (context != nullptr) {
        RecordLock hold(*context);
        if (context->closing || context->closed) return;
        context->closing = true;
    }
    VE_Server_Disconnect(g_server, id, TRUE);
}
