// The two keep-alive tests that end the replies the server builds itself.
#pragma once
#include <cstdint>

#include "http/header_set.h"

// The request itself ends its connection: the client sent "close", or an
// HTTP/1.0 (or older) request did not ask for "keep-alive".
bool RequestClosesConnection(const HeaderSet& request);

enum class KeepAliveTest {
    kResponse,  // stays open unless the client sent "close" (the response's Connection, set by the router)
    kRequest,   // stays open only when the client sent "keep-alive" (the request's own Connection)
};

// True when the test keeps the connection open.
bool KeepsConnection(KeepAliveTest test, const HeaderSet& request, const HeaderSet& response);
// Makes the response say what the request test will do, so that a reply
// followed by closing says "Connection: close".
void AnnounceRequestTest(const HeaderSet& request, HeaderSet& response);

// A plug-in's reply keeps the connection only when the request does not end
// it, the plug-in does not say "close", and the client can tell where the
// reply ends: it declares its body's length or carries no body (a reply to
// HEAD, 1xx, 204, 304).
bool PluginReplyKeepsConnection(bool requestCloses, bool headRequest, const HeaderSet& reply);
// What the client may read of a plug-in's body: the declared length, 0 when
// the reply carries no body, -1 when the close of the connection ends it.
int64_t PluginBodyAllowance(bool headRequest, const HeaderSet& reply);
