// The HTTP server's side of the engine's connection events: the connection
// record from accept to close, the receive callback that frames requests and
// hands them to their handlers, the end-of-request reset and the forced
// disconnect.
#pragma once
#include "connection/connection_context.h"
#include "engine_types.h"

ListenerResult OnAccept(ConnectionId id, SOCKET socket);
ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length);
ListenerResult OnSend(ConnectionId id, const BYTE* data, int length);
ListenerResult OnClose(ConnectionId id, CloseOp op, int errorCode);
ListenerResult OnShutdown();

// The connection's record, null when it has none. While the connection's own
// receive callback runs on this thread, its record stays reachable (and
// alive) even when the engine closes the connection meanwhile: a failed send
// can close it on this very thread, and its id may then be given to a new
// connection at once.
ConnectionContext* ContextOf(ConnectionId id);
// True when the engine has closed the connection or a forced disconnect is
// under way: nothing more goes out on it.
bool ConnectionClosed(ConnectionId id);

// Ends the request: frees its body (closing and deleting a spool file), its
// stored bytes and its plug-in texts. The connection stays as it is.
void ResetConnectionRequest(ConnectionId id);
// Forced close of the connection; its close callback follows later.
void DisconnectNow(ConnectionId id);
