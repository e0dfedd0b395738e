// The plug-in host's side of the road: which plug-in answers a routed
// request, and the call into it.
#pragma once
#include "config/config_tables.h"
#include "connection/request.h"
#include "http/keep_alive.h"
#include "plugin-host/plugin_loader.h"
#include "routing/router.h"

// The first handler mapping whose extension (lower-cased) is that of the
// path; null when none is.
const HandlerEntry* FindHandler(const Text& localPath);

// The loaded plug-in that will answer a routed request (its extension is
// mapped and its site runs plug-ins); null when the server answers it itself.
const PluginEntry* AnsweringPlugin(const RouteResult& route);

// Calls the mapped plug-in for the routed request inside the fault guard.
// Its error exits (no such plug-in, a site that does not run plug-ins) end
// with the caller's keep-alive test. After a fault: the error-log line, the
// 500 page (or, when the plug-in had already begun its reply, the close of
// the connection), and the end of the request. A plug-in that returns
// without ending its request has it ended and its connection closed.
void InvokePlugin(Request& request, const HandlerEntry& handler, KeepAliveTest test);
