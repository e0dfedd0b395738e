// The engine as the request road uses it: the worker's one server object and
// the flat functions that the road calls on it. They are the engine's own
// unless a test of the road has put a fake engine in their place.
#pragma once
#include <cstdint>

#include "common/text.h"
#include "engine/flat_interface.h"

struct EngineCalls {
    decltype(&VE_Server_Send) send;
    decltype(&VE_Server_Disconnect) disconnect;
    decltype(&VE_Server_SetConnectionExtra) setConnectionExtra;
    decltype(&VE_Server_GetConnectionExtra) getConnectionExtra;
    decltype(&VE_Server_GetConnectionCount) getConnectionCount;
    decltype(&VE_Server_GetListenAddress) getListenAddress;
    decltype(&VE_Server_GetRemoteAddress) getRemoteAddress;
};

// A dotted IPv4 address as the engine writes it: 15 characters and the terminator.
constexpr int kAddressBuffer = 16;

// Created once by StartWorker.
extern VE_ServerHandle g_server;
extern EngineCalls g_engine;

// The listening socket's address ("0.0.0.0"), empty when there is none.
Text ListenAddress();
// The connections that the engine holds open now.
int64_t LiveConnectionCount();
