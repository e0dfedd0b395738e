// The first step of every request that the server answers, shared by the GET
// and HEAD handler and the POST dispatch.
#pragma once
#include "connection/request.h"
#include "http/keep_alive.h"
#include "routing/router.h"

// Routes the request unless it is routed already: the route that a request
// got from its header block, before its body came, is the one it is answered
// by.
void RouteOnce(Request& request);

// Routes the request (once) and refuses it unless it is routed: a drop, the
// 400 and 503 pages (which close), or the 414, 403 and 404 pages (ended by
// the keep-alive test). Sets the Connection values that the reply carries.
// True when the request goes on.
bool RouteOrRefuse(Request& request, KeepAliveTest test);
