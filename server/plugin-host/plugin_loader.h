// The plug-in table: the plug-in DLLs that the setting LoadedPlugins names,
// loaded, described and initialised once at worker start.
#pragma once
#include <vector>

#include "common/text.h"
#include "plugin-api/varne_plugin.h"

struct PluginEntry {
    Text name;  // the plug-in's own name, the key of handler mappings
    InitPluginFunction init;
    GetPluginDescFunction getDesc;
    PluginProcFunction proc;  // null when the DLL lacks it
    FreePluginFunction free;
};

using PluginTable = std::vector<PluginEntry>;

// Filled by LoadPlugins on the worker's main thread before the engine starts;
// only read afterwards, by every request thread, without a lock.
extern PluginTable g_plugins;

// Fills g_plugins from the program directory.
void LoadPlugins();

// Loads the plug-ins that [Settings] LoadedPlugins of
// programDirectory + "\Config\Varne.ini" names, from programDirectory +
// "\Plugins\", in their order. Failures are written to the error log; no DLL
// is ever unloaded.
PluginTable LoadPluginTable(const Text& programDirectory);

// The first entry whose name equals the given one exactly; null when none.
const PluginEntry* FindPlugin(const PluginTable& table, const Text& name);
