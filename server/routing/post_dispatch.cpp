/*
 * Routes a complete POST request by connection id and hands it to the plug-in mapped to its
 * extension, or ends it with a 500, 403 or 405 page. Before the plug-in call, the connection
 * record gets the document root, local path, Connection value and HEAD flag under its lock. After
 * the call, the record tells whether a reply started and whether the request is still open. A call
 * that does not return is logged and answered with a 500 page, or with a disconnect once the reply
 * has begun, and the request is reset.
 */
#include "routing/post_dispatch.h"

#include "connection/connection_registry.h"
#include "connection/error_pages.h"
#include "http/keep_alive.h"
#include "http/mime_type.h"
#include "plugin-host/plugin_call.h"
#include "plugin-host/plugin_callbacks.h"
#include "plugin-host/plugin_loader.h"
#include "process/error_log.h"
#include "process/globals.h"
#include "routing/request_routing.h"

namespace {

const char kNoPluginPrefix[] = "找不到适用于 ";
const char kNoPluginSuffix[] = " 的插件。";
const char kPluginsForbidden[] = "该网站已经配置为禁止插件和可执行程序运行。";
const char kSpoolFailed[] = "无法保存请求的内容。";

// The 500 page is built from the route's header sets, the client's address and port, and the given
// detail text.
ServerReply ServerErrorPage(RouteResult& route, ConnectionId id, const Text& detail) {
    return ErrorPage500(route.request, route.response, g_settings, RemoteIpText(id), RemotePort(id), detail);
}

// True when the request body could not be saved; the flag is read under the record's lock.
bool BodyWasLost(ConnectionContext& context) {
    RecordLock hold(context);
    return context.spoolFailed;
}

// Leaves what the plug-in's variables and pages need in the record.
void StartPluginRequest(ConnectionContext& context, const RouteResult& route) {
    RecordLock hold(context);
    context.pluginDocumentRoot = route.documentRoot;
    context.pluginLocalPath = route.localPath;
    // The Connection value follows the request, and pluginReplyCloses keeps the same choice for
    // the plug-in's reply.
    context.pluginReplyCloses = RequestClosesConnection(route.request);
    context.replyConnection = context.pluginReplyCloses ? "close" : "Keep-Alive";
    context.pluginHeadRequest = route.request.method == "HEAD";
    // Cleared before each call, so that after a fault it tells whether this call had begun a
    // reply.
    context.pluginReplyStarted = false;
}

struct PluginOutcome {
    bool replyStarted;
    bool requestOpen;
};

// Both flags are read under one hold so they describe the same moment; requestOpen is true only
// when requestComplete is exactly 1.
PluginOutcome PluginOutcomeOf(ConnectionContext& context) {
    RecordLock hold(context);
    return {context.pluginReplyStarted, context.requestComplete == 1};
}

// Once a reply has begun, a page can no longer be sent, so the connection is dropped. Otherwise
// the 500 page goes out and closes only if the page asks to. The request is reset either way.
void HandlePluginFault(RouteResult& route, const PluginEntry& plugin, ConnectionId id, bool replyStarted) {
    WriteErrorLog(PluginFaultLogText(plugin.name));
    if (replyStarted) {
        DisconnectNow(id);
    } else {
        ServerReply page = ServerErrorPage(route, id, kPluginFaultPageMessage);
        SendServerReply(id, page);
        if (page.closeConnection) DisconnectNow(id);
    }
    ResetConnectionRequest(id);
}

}  // namespace

// The comparison ignores case, and the first entry in g_handlers wins: for "A.PHP", a handler for
// "php" matches.
const HandlerEntry* FindHandler(const Text& localPath) {
    const Text extension = ToLowerText(FileExtension(localPath));
    for (const HandlerEntry& handler : g_handlers)
        if (ToLowerText(handler.extension) == extension) return &handler;
    return nullptr;
}

// Null unless the route succeeded, the site's run level is EXEC in any case, a handler maps the
// extension and the plug-in named by that handler is loaded.
const PluginEntry* AnsweringPlugin(const RouteResult& route) {
    if (!route.routed || ToUpperText(route.virtualHost.runLevel) != "EXEC") return nullptr;
    const HandlerEntry* handler = FindHandler(route.localPath);
    return handler == nullptr ? nullptr : FindPlugin(g_plugins, handler->pluginName);
}

// The order is route, record, lost body (500), mapped handler (plug-in), else 405. A refused route
// has already been answered inside RouteConnectionRequest.
void DispatchPostRequest(ConnectionId id) {
    RouteResult route;
    if (!RouteConnectionRequest(id, KeepAliveTest::kRequest, route)) return;
    ConnectionContext* context = ContextOf(id);
    // Without a record for the connection nothing is sent.
    if (context == nullptr) return;
    if (BodyWasLost(*context))
        return EndWithPage(id, KeepAliveTest::kRequest, route, ServerErrorPage(route, id, kSpoolFailed));
    if (const HandlerEntry* handler = FindHandler(route.localPath))
        return InvokePlugin(route, *handler, id, KeepAliveTest::kRequest);
    EndWithPage(id, KeepAliveTest::kRequest, route,
                ErrorPage405(route.request, route.response, g_settings, RemoteIpText(id), RemotePort(id)));
}

void InvokePlugin(RouteResult& route, const HandlerEntry& handler, ConnectionId id, KeepAliveTest test) {
    // The missing plug-in is checked before the run level, so a site without EXEC still gets the
    // 500 page when the named plug-in is not loaded.
    const PluginEntry* plugin = FindPlugin(g_plugins, handler.pluginName);
    if (plugin == nullptr)
        return EndWithPage(id, test, route,
                           ServerErrorPage(route, id, kNoPluginPrefix + handler.pluginName + kNoPluginSuffix));
    if (ToUpperText(route.virtualHost.runLevel) != "EXEC")
        return EndWithPage(id, test, route,
                           ErrorPage403(route.request, route.response, g_settings, RemoteIpText(id), RemotePort(id),
                                        kPluginsForbidden));
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return;
    // The record must hold the route data before the call, since the plug-in's variables and pages
    // read it from there.
    StartPluginRequest(*context, route);
    GuardFault fault;
    // returned is false when the guarded call faulted.
    bool returned = GuardedPluginProc(plugin->proc, id, ServerPluginCallbacks(), fault);
    PluginOutcome outcome = PluginOutcomeOf(*context);
    if (!returned) return HandlePluginFault(route, *plugin, id, outcome.replyStarted);
    // A plug-in that returned while the request is still marked open gets its request reset and
    // the connection dropped.
    if (outcome.requestOpen) {
        ResetConnectionRequest(id);
        DisconnectNow(id);
    }
}
