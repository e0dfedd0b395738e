/*
 * Routes each request at most once, keeping the result in it, and turns every outcome other than
 * routed into its answer. RouteOrRefuse first sets the Connection values. A request whose body was
 * left unread closes, and with the request test the response announces what that test will do.
 * Refuse then drops the connection, sends the 400 or 503 page directly, or ends the request with
 * the 414, 403 or 404 page through EndWithPage and the keep-alive test.
 */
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

// Read under the record's lock.
bool BodyUnread(ConnectionContext& context) {
    RecordLock hold(context);
    return context.bodyUnread;
}

// The Connection values of the reply: a request whose body is left unread
// closes (its bytes would be taken for the next request); with the request
// test, the response says what that test will do.
void SetReplyConnection(RouteResult& route, bool bodyUnread, KeepAliveTest test) {
    // Both header sets are set to close, so the reply and the keep-alive test agree.
    if (bodyUnread) route.request.connection = route.response.connection = "close";
    if (test == KeepAliveTest::kRequest) AnnounceRequestTest(route.request, route.response);
}

// Answers a request that is not routed.
void Refuse(Request& r, KeepAliveTest test) {
    const Text ip = r.ClientIp(), port = r.ClientPort();
    HeaderSet& request = r.route.request;
    HeaderSet& response = r.route.response;
    switch (r.route.outcome) {
        case RouteOutcome::kRouted: break;
        case RouteOutcome::kDrop: DisconnectNow(r.id); break;
        case RouteOutcome::kBadRequest:
            // The 400 page is built without the parsed header sets; only whether the raw header
            // block is a HEAD request decides its form.
            SendServerReply(r.id, ErrorPage400(g_settings, ip, port, IsHeadRequest(r.headerBlock)));
            break;
        case RouteOutcome::kServiceUnavailable:
            // The 503 and 400 pages are sent directly, without EndWithPage, so no reset or
            // keep-alive test follows.
            SendServerReply(r.id, ErrorPage503(request, response, g_settings, ip, port));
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
}

}  // namespace

void RouteOnce(Request& r) {
    // A second call keeps the first route, so a request routed from its headers before its body
    // arrived is not routed again with a different live connection count.
    if (r.hasRoute) return;
    RouteRequest(r.headerBlock, LiveConnectionCount(), r.route);
    r.hasRoute = true;
}

bool RouteOrRefuse(Request& r, KeepAliveTest test) {
    RouteOnce(r);
    // Set before the outcome check, so refusal pages carry close too.
    SetReplyConnection(r.route, BodyUnread(r.context), test);
    if (r.route.outcome == RouteOutcome::kRouted) return true;
    Refuse(r, test);
    return false;
}
