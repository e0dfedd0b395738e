// The tables that decide how requests are served: content types by extension,
// the virtual hosts, and the extensions handed to plug-ins. The worker fills
// them once before the engine starts; afterwards they are only read.
#pragma once
#include <vector>

#include "common/text.h"
#include "http/mime_type.h"

struct VirtualHostEntry {
    Text filePath;       // full path of the site file
    Text host;
    Text docRoot;        // doc_root
    Text defaultPages;   // default_pages, separated by ","
    Text runLevel;       // run_level, "static" when absent
};

struct HandlerEntry {
    Text extension;
    Text pluginName;
};

// Entries are in load order; a position in a table is numbered from 1.
extern MimeTable g_mimeTypes;
extern std::vector<VirtualHostEntry> g_virtualHosts;
extern std::vector<HandlerEntry> g_handlers;

// Each appends to its table from the program's own configuration files and
// reports problems in the error log; nothing here stops the worker.
void LoadMimeTypes();
void LoadVirtualHosts();
void LoadHandlers();

// The same, over the given file or folder (a folder path ends with "\").
void LoadMimeTypesFrom(const Text& mimeFile);
void LoadVirtualHostsFrom(const Text& hostsFolder);
void LoadHandlersFrom(const Text& settingsFile);
