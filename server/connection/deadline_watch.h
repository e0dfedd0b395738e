// The worker's one table of request deadlines: the receive callbacks note
// where each connection's next request stands, and the idle thread closes
// the connections whose request stopped arriving.
#pragma once
#include "engine/engine_types.h"
#include "http/request_deadlines.h"

// Framing left the connection at this stage (kNone: no deadline), with that
// many bytes of a body arrived.
void WatchArrival(ConnectionId id, ArrivalStage stage, int64_t bodyBytes = 0);
// Forced disconnect of every connection whose request is overdue.
void CloseOverdueRequests();
