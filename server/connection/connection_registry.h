// The server's records of its connections: each connection's record from
// accept to close, found by the connection's id, and the forced close of a
// connection.
#pragma once
#include "connection/connection_context.h"
#include "engine/engine_types.h"

// A new record for an accepted connection, with its socket and the client's
// address; false when none could be made.
bool AttachContext(ConnectionId id, SOCKET socket);
// Detaches the closed connection's record and lets the connection's hold on
// it go: a thread that still holds the record frees it when it is done.
void DetachContext(ConnectionId id);

// The connection's record, null when it has none. While a thread holds the
// record (its receive callback, a send report that goes on with its reply),
// the record stays reachable there and alive even when the engine closes the
// connection meanwhile: a failed send can close it on this very thread, and
// its id may then be given to a new connection at once.
ConnectionContext* ContextOf(ConnectionId id);

// Forced close of the connection, also of one that waits for its last bytes
// to be taken or lingers; its close callback follows later.
void DisconnectNow(ConnectionId id);

// Holds the connection's record for the life of the object (context is null
// when the connection has none) and makes it the record that ContextOf gives
// for the id on this thread meanwhile, without asking the engine.
class HeldRecord {
public:
    explicit HeldRecord(ConnectionId id);
    ~HeldRecord();
    HeldRecord(const HeldRecord&) = delete;
    HeldRecord& operator=(const HeldRecord&) = delete;

    ConnectionContext* const context;

private:
    const ConnectionId outerId_;
    ConnectionContext* const outerContext_;
};
