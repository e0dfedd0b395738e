#include "connection/connection_registry.h"

#include <new>
#include <string>

#include "connection/engine_calls.h"
#include "connection/request_body.h"
#include "process/access_log.h"

namespace {

// The record that this thread holds (HeldRecord), and its connection's id,
// for ContextOf.
struct ThreadHold {
    ConnectionId id;
    ConnectionContext* context;
};
thread_local ThreadHold t_held = {0, nullptr};

// One of these locks, chosen by the connection's id, is held to pick its
// record up and hold it, and by the close to detach it: a record that the
// close has detached is never picked up again, and one picked up before
// stays until its holder lets go. The engine reports every piece that a
// socket took, so records are picked up often and from every thread: the
// locks are many and short.
class RecordLocks {
public:
    RecordLocks() {
        for (CRITICAL_SECTION& lock : locks_) InitializeCriticalSection(&lock);
    }
    CRITICAL_SECTION* For(ConnectionId id) { return &locks_[id % kCount]; }

private:
    static constexpr size_t kCount = 64;
    CRITICAL_SECTION locks_[kCount];
};

RecordLocks g_recordLocks;

class IdLock {
public:
    explicit IdLock(ConnectionId id) : lock_(g_recordLocks.For(id)) { EnterCriticalSection(lock_); }
    ~IdLock() { LeaveCriticalSection(lock_); }
    IdLock(const IdLock&) = delete;
    IdLock& operator=(const IdLock&) = delete;

private:
    CRITICAL_SECTION* lock_;
};

// The engine's address of the client; the gone texts when it has none.
void ReadClientAddress(ConnectionId id, ConnectionContext& context) {
    char address[kAddressBuffer];
    int length = kAddressBuffer;
    USHORT port = 0;
    if (!g_engine.getRemoteAddress(g_server, id, address, &length, &port)) {
        context.remoteIp = kGoneClientIp;
        context.remotePort = kGoneClientPort;
        return;
    }
    address[kAddressBuffer - 1] = '\0';
    context.remoteIp = address;
    context.remotePort = std::to_string(port);
}

void FreeContext(ConnectionContext* context) {
    ReleaseSpoolFiles(*context);
    delete context;
}

ConnectionContext* HoldRecord(ConnectionId id) {
    IdLock hold(id);
    PVOID extra = nullptr;
    if (!g_engine.getConnectionExtra(g_server, id, &extra) || extra == nullptr) return nullptr;
    ConnectionContext* context = static_cast<ConnectionContext*>(extra);
    context->holders.fetch_add(1);
    return context;
}

void LetGo(ConnectionContext* context) {
    if (context != nullptr && context->holders.fetch_sub(1) == 1) FreeContext(context);
}

}  // namespace

bool AttachContext(ConnectionId id, SOCKET socket) {
    ConnectionContext* context = new (std::nothrow) ConnectionContext;
    if (context == nullptr) return false;
    context->socket = socket;
    context->spoolNumber = NewSpoolNumber();
    ReadClientAddress(id, *context);
    g_engine.setConnectionExtra(g_server, id, context);
    return true;
}

void DetachContext(ConnectionId id) {
    PVOID extra = nullptr;
    bool attached;
    {
        IdLock hold(id);
        attached = g_engine.getConnectionExtra(g_server, id, &extra) && extra != nullptr;
        if (attached) g_engine.setConnectionExtra(g_server, id, nullptr);
    }
    if (!attached) return;
    ConnectionContext* context = static_cast<ConnectionContext*>(extra);
    {
        RecordLock hold(*context);
        context->closed = true;
    }
    LetGo(context);
}

ConnectionContext* ContextOf(ConnectionId id) {
    if (t_held.context != nullptr && t_held.id == id) return t_held.context;
    PVOID extra = nullptr;
    if (!g_engine.getConnectionExtra(g_server, id, &extra)) return nullptr;
    return static_cast<ConnectionContext*>(extra);
}

void DisconnectNow(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    if (context != nullptr) {
        RecordLock hold(*context);
        if (context->closed || (context->closing && !context->closeWhenSent.load() && !context->lingering)) return;
        context->closing = true;
        context->closeWhenSent.store(false);
        context->lingering = false;
    }
    g_engine.disconnect(g_server, id, TRUE);
}

HeldRecord::HeldRecord(ConnectionId id)
    : context(HoldRecord(id)), outerId_(t_held.id), outerContext_(t_held.context) {
    if (context != nullptr) t_held = {id, context};
}

HeldRecord::~HeldRecord() {
    t_held = {outerId_, outerContext_};
    LetGo(context);
}
