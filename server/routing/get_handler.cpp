/*
 * Answers one GET or HEAD request: a refused route ends it here, a mapped extension goes to its
 * plug-in, and the rest gets the static answer.
 */
#include "routing/get_handler.h"

#include "plugin-host/plugin_invocation.h"
#include "routing/request_routing.h"
#include "static/static_answer.h"

void HandleGetRequest(Request& r) {
    if (!RouteConnectionRequest(r, KeepAliveTest::kResponse)) return;
    if (const HandlerEntry* handler = FindHandler(r.route.localPath))
        return InvokePlugin(r, *handler, KeepAliveTest::kResponse);
    AnswerStatic(r);
}
