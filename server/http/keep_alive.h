// The two keep-alive tests that end the replies the server builds itself.
#pragma once
#include "http/header_set.h"

enum class KeepAliveTest {
    kResponse,  // stays open unless the client sent "close" (the response's Connection, set by the router)
    kRequest,   // stays open only when the client sent "keep-alive" (the request's own Connection)
};

// True when the test keeps the connection open.
bool KeepsConnection(KeepAliveTest test, const HeaderSet& request, const HeaderSet& response);
// Makes the response say what the request test will do, so that a reply
// followed by closing says "Connection: close".
void AnnounceRequestTest(const HeaderSet& request, HeaderSet& response);
