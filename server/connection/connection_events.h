// The engine's connection events as the HTTP server takes them: a record for
// each accepted connection, the receive callback that frames requests and
// hands each complete one down the road, the send reports that go on with a
// reply that waited for room, and the close that lets the record go.
#pragma once
#include "engine/engine_types.h"

ListenerResult OnAccept(ConnectionId id, SOCKET socket);
ListenerResult OnReceive(ConnectionId id, const BYTE* data, int length);
ListenerResult OnSend(ConnectionId id, const BYTE* data, int length);
ListenerResult OnClose(ConnectionId id, CloseOp op, int errorCode);
ListenerResult OnShutdown();
