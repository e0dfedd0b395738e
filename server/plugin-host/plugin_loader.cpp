/*
 * Builds the plug-in table at worker start. LoadPluginTable reads the comma-separated
 * LoadedPlugins value and passes each file name, in order, to LoadOnePlugin. LoadOnePlugin loads
 * the DLL, binds its exports, asks for the plug-in's name and initialises it under the guard. The
 * entry is appended only when every step succeeds; a failed step writes one error-log line and
 * skips the file. FindPlugin then looks entries up by name.
 */
#include "plugin-host/plugin_loader.h"

#include <windows.h>

#include "common/code_page.h"
#include "common/ini_file.h"
#include "common/program.h"
#include "plugin-host/plugin_call.h"
#include "process/error_log.h"

PluginTable g_plugins;

namespace {

const char kLoadError[] = "[Plugin] Error while loading Plugin: ";

template <typename Function>
Function FindExport(HMODULE module, const char* exportName) {
    // The detour through void* converts GetProcAddress's FARPROC to the requested function type;
    // the result is null when the export is absent.
    return reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(module, exportName)));
}

// Binds the three required exports; logs the first that is missing.
bool BindRequiredExports(HMODULE module, const Text& fileName, PluginEntry& entry) {
    // The exports are checked in this order, and only the first missing one is logged.
    entry.init = FindExport<InitPluginFunction>(module, VARNE_INIT_PLUGIN_EXPORT);
    if (!entry.init) {
        WriteErrorLog(kLoadError + fileName + ", Cannot locate InitPlugin().");
        return false;
    }
    entry.getDesc = FindExport<GetPluginDescFunction>(module, VARNE_GET_PLUGIN_DESC_EXPORT);
    if (!entry.getDesc) {
        WriteErrorLog(kLoadError + fileName + ", Cannot locate GetPluginDesc().");
        return false;
    }
    entry.free = FindExport<FreePluginFunction>(module, VARNE_FREE_PLUGIN_EXPORT);
    if (!entry.free) {
        WriteErrorLog(kLoadError + fileName + ", Cannot locate FreePlugin().");
        return false;
    }
    return true;
}

// Asks the plug-in for its name and initialises it, both guarded: a plug-in
// that faults here is skipped instead of ending the worker.
bool DescribeAndInit(const Text& fileName, PluginEntry& entry) {
    GuardFault fault;
    bool nameGiven = false;
    // False here means the call faulted; a call that returned but gave no name is reported through
    // nameGiven instead.
    if (!GuardedGetPluginName(entry.getDesc, entry.name, nameGiven, fault)) {
        WriteErrorLog(kLoadError + fileName + ", GetPluginDesc() has encountered a memory error.");
        return false;
    }
    if (!nameGiven) {
        // A plug-in without a name is logged with the file name only, no reason appended.
        WriteErrorLog(kLoadError + fileName);
        return false;
    }
    // InitPlugin runs only after a name was given, so a nameless plug-in is never initialised.
    if (!GuardedInitPlugin(entry.init, fault)) {
        WriteErrorLog(kLoadError + fileName + ", InitPlugin() has encountered a memory error.");
        return false;
    }
    return true;
}

void LoadOnePlugin(const Text& pluginFolder, const Text& fileName, PluginTable& table) {
    // pluginFolder already ends in a backslash; the path is widened for LoadLibraryW.
    HMODULE module = LoadLibraryW(ToWide(pluginFolder + fileName).c_str());
    if (!module) {
        WriteErrorLog(kLoadError + fileName);
        return;
    }
    PluginEntry entry{};
    if (!BindRequiredExports(module, fileName, entry)) return;
    // The entry point is optional: a null proc is not checked here, and the entry is still added.
    entry.proc = FindExport<PluginProcFunction>(module, VARNE_PLUGIN_PROC_EXPORT);
    if (!DescribeAndInit(fileName, entry)) return;
    // The entry is copied into the vector, and FindPlugin returns pointers into that vector.
    table.push_back(entry);
}

}  // namespace

void LoadPlugins() { g_plugins = LoadPluginTable(ProgramDirectory()); }

PluginTable LoadPluginTable(const Text& programDirectory) {
    PluginTable table;
    Text list = ReadIniValue(programDirectory + "\\Config\\Varne.ini", "Settings", "LoadedPlugins", "");
    for (const Text& fileName : SplitText(list, ",")) LoadOnePlugin(programDirectory + "\\Plugins\\", fileName, table);
    return table;
}

const PluginEntry* FindPlugin(const PluginTable& table, const Text& name) {
    // Names are compared exactly and case-sensitively; with duplicate names the first loaded wins.
    for (const PluginEntry& entry : table)
        if (entry.name == name) return &entry;
    return nullptr;
}
