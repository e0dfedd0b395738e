// The server's records of its connections: each connection's record from
// accept to close, found by the connection's id, and the two ends of the
// road that every layer may take: the end of a request (the reset) and the
// forced close of a connection.
#pragma once
#include "connection/connection_context.h"
#include "engine_types.h"

// A new record for an accepted connection; false when none could be made.
bool AttachContext(ConnectionId id);
// Detaches the closed connection's record and frees it; a record whose
// receive callback is still running on this thread (the engine closed the
// connection from inside a send) is freed when that callback returns.
void DetachContext(ConnectionId id);

// The connection's record, null when it has none. While the connection's own
// receive callback runs on this thread, its record stays reachable (and
// alive) even when the engine closes the connection meanwhile: a failed send
// can close it on this very thread, and its id may then be given to a new
// connection at once.
ConnectionContext* ContextOf(ConnectionId id);
// True when the engine has closed the connection or a forced disconnect is
// under way: nothing more goes out on it.
bool ConnectionClosed(ConnectionId id);
bool ConnectionOver(ConnectionContext& context);

// Ends the request: frees its body (closing and deleting a spool file), its
// stored bytes and its plug-in texts. The connection stays as it is.
void ResetConnectionRequest(ConnectionId id);
// Forced close of the connection; its close callback follows later.
void DisconnectNow(ConnectionId id);

// The receive callback of one connection, running on this thread: its record
// is found without asking the engine, and outlives a close meanwhile.
class DeliveryScope {
public:
    DeliveryScope(ConnectionId id, ConnectionContext& context);
    ~DeliveryScope();
    DeliveryScope(const DeliveryScope&) = delete;
    DeliveryScope& operator=(const DeliveryScope&) = delete;

private:
    ConnectionId outerId_;
    ConnectionContext* outerContext_;
    ConnectionContext& context_;
};
