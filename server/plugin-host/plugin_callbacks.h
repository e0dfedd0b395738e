// The server's side of the four callbacks that every Varne_PluginProc call
// receives. Each reaches the request through its connection's record. What
// a plug-in passes in is copied before any lock is taken, so that a fault on
// a bad pointer (which the guard ends without unwinding) never leaves a lock
// held; what the server hands out stays valid until the request ends.
#pragma once
#include "plugin-host/plugin_call.h"
#include "varne_plugin.h"

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name);
int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length);
intptr_t VARNE_CALL GetPostData(VarneConnectionId connection);
intptr_t VARNE_CALL ServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                  int32_t length);

// The four callbacks above, as handed to plug-ins.
PluginCallbacks ServerPluginCallbacks();
