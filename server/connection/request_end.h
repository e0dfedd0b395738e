// The end of a request that the server answers: the request is reset, then
// its connection is kept for the next request or closed.
#pragma once
#include "common/text.h"
#include "connection/request.h"
#include "connection/server_reply.h"
#include "engine/engine_types.h"
#include "http/header_set.h"
#include "http/keep_alive.h"

// Frees what the request held: its body (closing and deleting a spool file),
// its stored bytes and a request kept for its body; the framer may then take
// the next request. The connection stays as it is.
void ResetConnectionRequest(ConnectionId id);

// The reset, then the close of the connection when asked for.
void EndRequest(ConnectionId id, bool closeConnection);
// The same, with the connection kept only when the keep-alive test keeps it.
void EndRequestByTest(ConnectionId id, KeepAliveTest test, const HeaderSet& request, const HeaderSet& response);

// An error exit: the page (which closes the connection itself when it says
// so), then the end of the request by the test.
void EndWithPage(const Request& request, KeepAliveTest test, const ServerReply& page);
// The 500 page of the request with the detail text.
ServerReply ServerErrorPage(Request& request, const Text& detail);
