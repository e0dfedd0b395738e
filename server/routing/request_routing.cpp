#include "routing/request_routing.h"

#include <windows.h>

#include "connection/connection_registry.h"
#include "connection/engine_calls.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_end.h"
#include "process/globals.h"
#include "process/os_error_detail.h"

namespace {

bool BodyUnread(ConnectionContext& context) {
    RecordLock hold(context);
    return context.bodyUnread;
}

}  // namespace

void RouteOnce(Request& r) {
    if (r.hasRoute) return;
    RouteRequest(r.headerBlock, g_engine.getConnectionCount(g_server), r.route);
    r.hasRoute = true;
}

bool RouteConnectionRequest(Request& r, KeepAliveTest test) {
    RouteOnce(r);
    RouteResult& route = r.route;
    // Bytes of an unread body would be taken for the next request.
    if (BodyUnread(r.context)) route.request.connection = route.response.connection = "close";
    if (test == KeepAliveTest::kRequest) AnnounceRequestTest(route.request, route.response);
    const Text ip = r.ClientIp(), port = r.ClientPort();
    const ConnectionId id = r.id;
    HeaderSet& request = route.request;
    HeaderSet& response = route.response;
    switch (route.outcome) {
        case RouteOutcome::kRouted: return true;
        case RouteOutcome::kDrop: DisconnectNow(id); break;
        case RouteOutcome::kBadRequest:
            SendServerReply(id, ErrorPage400(g_settings, ip, port, IsHeadRequest(r.headerBlock)));
            break;
        case RouteOutcome::kServiceUnavailable:
            SendServerReply(id, ErrorPage503(request, response, g_settings, ip, port));
            break;
        case RouteOutcome::kUriTooLong:
            EndWithPage(r, test, ErrorPage414(request, response, g_settings, ip, port));
            break;
        case RouteOutcome::kForbidden:
            EndWithPage(r, test, ErrorPage403(request, response, g_settings, ip, port, Text()));
            break;
        case RouteOutcome::kNotFound:
            EndWithPage(r, test,
                        ErrorPage404(request, response, g_settings, ip, port, OsErrorDetail(ERROR_FILE_NOT_FOUND)));
            break;
    }
    return false;
}
