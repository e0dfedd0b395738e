#include "connection/engine_calls.h"

VE_ServerHandle g_server = nullptr;

EngineCalls g_engine = {
    VE_Server_Send,
    VE_Server_Disconnect,
    VE_Server_SetConnectionExtra,
    VE_Server_GetConnectionExtra,
    VE_Server_GetConnectionCount,
    VE_Server_GetListenAddress,
    VE_Server_GetRemoteAddress,
};
