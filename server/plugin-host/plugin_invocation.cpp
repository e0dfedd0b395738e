/*
 * Decides which plug-in answers a routed request and calls it. Both AnsweringPlugin and
 * InvokePlugin go from the path's extension through FindHandler to the handler's plug-in name,
 * then look that name up with FindPlugin in g_plugins. Both also require the site's run level to
 * be EXEC. InvokePlugin calls the plug-in's proc through the guard inside a PluginRequestScope.
 * After a fault it ends the request; after a normal return it passes any remaining backlog to
 * ParkReply.
 */
#include "plugin-host/plugin_invocation.h"

#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_end.h"
#include "http/mime_type.h"
#include "plugin-host/plugin_call.h"
#include "plugin-host/plugin_callbacks.h"
#include "process/error_log.h"
#include "process/globals.h"

namespace {

const char kNoPluginPrefix[] = "找不到适用于 ";
const char kNoPluginSuffix[] = " 的插件。";
const char kPluginsForbidden[] = "该网站已经配置为禁止插件和可执行程序运行。";

// Compared after upper-casing, so a run level of "exec" or "Exec" also runs plug-ins.
bool SiteRunsPlugins(const VirtualHostEntry& site) { return ToUpperText(site.runLevel) == "EXEC"; }

bool RequestIsOpen(ConnectionContext& context) {
    // requestComplete is read under the context's record lock, and the request counts as open only
    // while that value is 1.
    RecordLock hold(context);
    return context.requestComplete == 1;
}

// A reply that the plug-in has begun cannot take a page after it: its
// connection closes instead.
void HandlePluginFault(Request& r, const PluginEntry& plugin, bool replyStarted) {
    WriteErrorLog(PluginFaultLogText(plugin.name));
    // A page is sent only when no byte of the plug-in's reply went out; replyStarted is then
    // passed on to EndRequest.
    if (!replyStarted) SendServerReply(r.id, ServerErrorPage(r, kPluginFaultPageMessage));
    EndRequest(r.id, replyStarted);
}

}  // namespace

const HandlerEntry* FindHandler(const Text& localPath) {
    // Both sides are lower-cased, so a path ending in ".PHP" matches a mapping for "php".
    const Text extension = ToLowerText(FileExtension(localPath));
    for (const HandlerEntry& handler : g_handlers)
        if (ToLowerText(handler.extension) == extension) return &handler;
    return nullptr;
}

const PluginEntry* AnsweringPlugin(const RouteResult& route) {
    if (route.outcome != RouteOutcome::kRouted || !SiteRunsPlugins(route.virtualHost)) return nullptr;
    const HandlerEntry* handler = FindHandler(route.localPath);
    return handler == nullptr ? nullptr : FindPlugin(g_plugins, handler->pluginName);
}

void InvokePlugin(Request& r, const HandlerEntry& handler, KeepAliveTest test) {
    RouteResult& route = r.route;
    const PluginEntry* plugin = FindPlugin(g_plugins, handler.pluginName);
    if (plugin == nullptr)
        return EndWithPage(r, test, ServerErrorPage(r, kNoPluginPrefix + handler.pluginName + kNoPluginSuffix));
    if (!SiteRunsPlugins(route.virtualHost))
        return EndWithPage(r, test,
                           ErrorPage403(route.request, route.response, g_settings, r.ClientIp(), r.ClientPort(),
                                        kPluginsForbidden));
    // Both flags are set inside the scope below and read after it has closed.
    bool returned, replyStarted;
    std::unique_ptr<WaitingReply> rest;
    {
        PluginRequestScope scope(r);
        GuardFault fault;
        returned = GuardedPluginProc(plugin->proc, r.id, ServerPluginCallbacks(), fault);
        // A backlog counts as a started reply even when reply.started is still false.
        replyStarted = scope.reply.started || scope.backlog != nullptr;
        // This runs only on a normal return that left the request open; after a fault the request
        // is ended by HandlePluginFault instead.
        if (returned && RequestIsOpen(r.context)) EndPluginRequest(scope, true);
        // The backlog is taken out of the scope before the scope is destroyed, and only on a
        // normal return.
        if (returned) rest = TakeBacklogReply(scope);
    }
    if (!returned) return HandlePluginFault(r, *plugin, replyStarted);
    // The waiting bytes are parked only after the scope has closed.
    if (rest) ParkReply(r.id, r.context, std::move(rest));
}
