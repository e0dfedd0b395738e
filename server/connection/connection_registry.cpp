#include "connection/connection_registry.h"

#include <new>

#include "connection/engine_calls.h"
#include "connection/request_body.h"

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

}  // namespace

bool AttachContext(ConnectionId id) {
    ConnectionContext* context = new (std::nothrow) ConnectionContext;
    if (context == nullptr) return false;
    context->spoolNumber = NewSpoolNumber();
    g_engine.setConnectionExtra(g_server, id, context);
    return true;
}

void DetachContext(ConnectionId id) {
    PVOID extra = nullptr;
    if (!g_engine.getConnectionExtra(g_server, id, &extra) || extra == nullptr) return;
    g_engine.setConnectionExtra(g_server, id, nullptr);
    ConnectionContext* context = static_cast<ConnectionContext*>(extra);
    {
        RecordLock hold(*context);
        context->closed = true;
    }
    if (t_delivery.context != context) FreeContext(context);
}

ConnectionContext* ContextOf(ConnectionId id) {
    if (t_delivery.context != nullptr && t_delivery.id == id) return t_delivery.context;
    PVOID extra = nullptr;
    if (!g_engine.getConnectionExtra(g_server, id, &extra)) return nullptr;
    return static_cast<ConnectionContext*>(extra);
}

bool ConnectionOver(ConnectionContext& context) {
    RecordLock hold(context);
    return context.closing || context.closed;
}

bool ConnectionClosed(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    return context != nullptr && ConnectionOver(*context);
}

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
    g_engine.disconnect(g_server, id, TRUE);
}

DeliveryScope::DeliveryScope(ConnectionId id, ConnectionContext& context)
    : outerId_(t_delivery.id), outerContext_(t_delivery.context), context_(context) {
    t_delivery = {id, &context};
}

DeliveryScope::~DeliveryScope() {
    t_delivery = {outerId_, outerContext_};
    bool closed;
    {
        RecordLock hold(context_);
        closed = context_.closed;
    }
    if (closed) FreeContext(&context_);
}
