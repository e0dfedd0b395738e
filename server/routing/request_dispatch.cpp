/*
 * Sends each complete request to the GET and HEAD handler or the POST dispatch by its isPost flag.
 * Both route once through RouteOrRefuse, then give the request to the plug-in mapped to its
 * extension. Otherwise GET falls back to the static answer and POST gets the 405 page.
 * PluginWillAnswer routes from the header block alone and leaves the route in the request, so the
 * later answer reuses it.
 */
#include "routing/request_dispatch.h"

#include "connection/error_pages.h"
#include "connection/request_end.h"
#include "plugin-host/plugin_invocation.h"
#include "process/globals.h"
#include "routing/request_routing.h"
#include "static/static_answer.h"

namespace {

const char kSpoolFailed[] = "无法保存请求的内容。";

bool BodyWasLost(ConnectionContext& context) {
    RecordLock hold(context);
    return context.spoolFailed;
}

void HandleGetRequest(Request& r) {
    if (!RouteOrRefuse(r, KeepAliveTest::kResponse)) return;
    if (const HandlerEntry* handler = FindHandler(r.route.localPath))
        return InvokePlugin(r, *handler, KeepAliveTest::kResponse);
    AnswerStatic(r);
}

void DispatchPostRequest(Request& r) {
    if (!RouteOrRefuse(r, KeepAliveTest::kRequest)) return;
    RouteResult& route = r.route;
    // The lost-body check comes before the handler look-up, so no plug-in sees a POST whose body
    // was not saved.
    if (BodyWasLost(r.context)) return EndWithPage(r, KeepAliveTest::kRequest, ServerErrorPage(r, kSpoolFailed));
    if (const HandlerEntry* handler = FindHandler(route.localPath))
        return InvokePlugin(r, *handler, KeepAliveTest::kRequest);
    EndWithPage(r, KeepAliveTest::kRequest,
                ErrorPage405(route.request, route.response, g_settings, r.ClientIp(), r.ClientPort()));
}

}  // namespace

void AnswerRequest(Request& r) {
    if (r.isPost)
        DispatchPostRequest(r);
    else
        HandleGetRequest(r);
}

// True only when the route succeeded, the site runs at EXEC level and a loaded plug-in is mapped
// to the extension.
bool PluginWillAnswer(Request& r) {
    RouteOnce(r);
    return AnsweringPlugin(r.route) != nullptr;
}
