/*
 * Calls plug-in exports through RunGuarded. Each call packs its arguments into a small struct and
 * hands it as a void pointer to a trampoline. A fault is reported through GuardFault and does not
 * escape the call.
 */
#include "plugin-host/plugin_call.h"

namespace {

struct NameCall {
    GetPluginDescFunction getDesc;
    Text* name;
    bool nameGiven;
};

void CallGetPluginDesc(void* argument) {
    NameCall* call = static_cast<NameCall*>(argument);
    // Every text starts as null, so a text the plug-in leaves unset reads as null.
    const char* texts[4] = {};
    call->getDesc(&texts[0], &texts[1], &texts[2], &texts[3]);
    call->nameGiven = texts[0] != nullptr;
    // The name is copied inside the guard, so a bad pointer faults here and is reported.
    if (call->nameGiven) *call->name = texts[0];
}

struct InitCall {
    InitPluginFunction init;
};

void CallInitPlugin(void* argument) { static_cast<InitCall*>(argument)->init(PluginInterfaceVersion, 0); }

struct ProcCall {
    PluginProcFunction proc;
    VarneConnectionId connection;
    const PluginCallbacks* callbacks;
};

void CallPluginProc(void* argument) {
    ProcCall* call = static_cast<ProcCall*>(argument);
    const PluginCallbacks& c = *call->callbacks;
    call->proc(call->connection, c.getServerVar, c.writeClient, c.getPostData, c.serverSupport);
}

}  // namespace

const char kPluginFaultPageMessage[] = "运行插件发生了内存错误，请稍后再试。";

bool GuardedGetPluginName(GetPluginDescFunction getDesc, Text& name, bool& nameGiven, GuardFault& fault) {
    Text copied;
    NameCall call{getDesc, &copied, false};
    bool returned = RunGuarded(CallGetPluginDesc, &call, fault);
    nameGiven = returned && call.nameGiven;
    // On a fault the name is cleared and nameGiven is false, whatever was read before.
    name = nameGiven ? copied : Text();
    return returned;
}

bool GuardedInitPlugin(InitPluginFunction init, GuardFault& fault) {
    InitCall call{init};
    return RunGuarded(CallInitPlugin, &call, fault);
}

bool GuardedPluginProc(PluginProcFunction proc, VarneConnectionId connection, const PluginCallbacks& callbacks,
                       GuardFault& fault) {
    ProcCall call{proc, connection, &callbacks};
    return RunGuarded(CallPluginProc, &call, fault);
}

Text PluginFaultLogText(const Text& pluginName) {
    return "[Plugin] Fatal Error : " + pluginName + " has encountered a memory error.";
}
