/*
 * Defines the worker's engine handle and its call table, plus two queries on the engine.
 */
#include "connection/engine_calls.h"

VE_ServerHandle g_server = nullptr;

// The entries follow the order of the EngineCalls fields.
EngineCalls g_engine = {
    VE_Server_Send,
    VE_Server_Disconnect,
    VE_Server_SetConnectionExtra,
    VE_Server_GetConnectionExtra,
    VE_Server_GetConnectionCount,
    VE_Server_GetListenAddress,
    VE_Server_GetRemoteAddress,
};

// The port is read but dropped, and the last byte is forced to a terminator.
Text ListenAddress() {
    char address[kAddressBuffer] = {};
    int length = kAddressBuffer;
    USHORT port = 0;
    if (!g_engine.getListenAddress(g_server, address, &length, &port)) return Text();
    address[kAddressBuffer - 1] = '\0';
    return address;
}

int64_t LiveConnectionCount() { return g_engine.getConnectionCount(g_server); }
