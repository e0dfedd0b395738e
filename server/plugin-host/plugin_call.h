// Calls into a plug-in's exports, each inside the fault guard, and the texts
// of a plug-in fault.
#pragma once
#include "common/text.h"
#include "plugin-host/plugin_guard.h"
#include "plugin-api/varne_plugin.h"

// The four callbacks handed to every Varne_PluginProc call.
struct PluginCallbacks {
    GetServerVarFunction getServerVar;
    WriteClientFunction writeClient;
    GetPostDataFunction getPostData;
    ServerSupportFunction serverSupport;
};

// Calls Varne_GetPluginDesc and copies the name it gives (the other three
// texts are not kept). nameGiven is false when the plug-in left the name
// pointer null. False when the call, or the reading of the name, faulted.
bool GuardedGetPluginName(GetPluginDescFunction getDesc, Text& name, bool& nameGiven, GuardFault& fault);

// Calls Varne_InitPlugin with the interface version and 0. Its result is not
// looked at. False when it faulted.
bool GuardedInitPlugin(InitPluginFunction init, GuardFault& fault);

// Calls Varne_PluginProc for one request; proc may be null, which counts as a
// fault. Its result is not looked at. False when it faulted.
bool GuardedPluginProc(PluginProcFunction proc, VarneConnectionId connection, const PluginCallbacks& callbacks,
                       GuardFault& fault);

// The error-log line of a plug-in fault (without the time stamp).
Text PluginFaultLogText(const Text& pluginName);
// The message of the 500 page after a plug-in fault.
extern const char kPluginFaultPageMessage[];
