#include "routing/request_routing.h"

#include <windows.h>

#include "connection/connection_registry.h"
#include "connection/engine_calls.h"
#include "connection/error_pages.h"
#include "process/globals.h"
#include "process/os_error_detail.h"

namespace {

// Takes the request for routing: its state, and a copy of its bytes.
Bytes TakeRequestBytes(ConnectionContext& context) {
    RecordLock hold(context);
    context.state = StateRouted;
    return context.requestBuffer;
}

bool BodyUnread(ConnectionContext& context) {
    RecordLock hold(context);
    return context.bodyUnread;
}

void KeepSite(ConnectionContext& context, int32_t hostIndex) {
    RecordLock hold(context);
    context.hostIndex = hostIndex;
}

void SendClosingPage(ConnectionId id, const ServerReply& page) {
    SendServerReply(id, page);
    DisconnectNow(id);
}

}  // namespace

bool RouteConnectionRequest(ConnectionId id, KeepAliveTest test, RouteResult& route) {
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return false;
    const Bytes requestBytes = TakeRequestBytes(*context);
    RouteRequest(requestBytes, g_engine.getConnectionCount(g_server), route);
    // Bytes of an unread body would be taken for the next request.
    if (BodyUnread(*context)) route.request.connection = route.response.connection = "close";
    if (test == KeepAliveTest::kRequest) AnnounceRequestTest(route.request, route.response);
    const Text ip = RemoteIpText(id), port = RemotePort(id);
    HeaderSet& request = route.request;
    HeaderSet& response = route.response;
    switch (route.outcome) {
        case RouteOutcome::kRouted: KeepSite(*context, route.hostIndex); return true;
        case RouteOutcome::kDrop: DisconnectNow(id); break;
        case RouteOutcome::kBadRequest:
            SendClosingPage(id, ErrorPage400(g_settings, ip, port, IsHeadRequest(requestBytes)));
            break;
        case RouteOutcome::kServiceUnavailable:
            SendClosingPage(id, ErrorPage503(request, response, g_settings, ip, port));
            break;
        case RouteOutcome::kUriTooLong:
            EndWithPage(id, test, route, ErrorPage414(request, response, g_settings, ip, port));
            break;
        case RouteOutcome::kForbidden:
            EndWithPage(id, test, route, ErrorPage403(request, response, g_settings, ip, port, Text()));
            break;
        case RouteOutcome::kNotFound:
            EndWithPage(id, test, route,
                        ErrorPage404(request, response, g_settings, ip, port, OsErrorDetail(ERROR_FILE_NOT_FOUND)));
            break;
    }
    return false;
}

void EndWithPage(ConnectionId id, KeepAliveTest test, const RouteResult& route, const ServerReply& page) {
    SendServerReply(id, page);
    ResetConnectionRequest(id);
    if (page.closeConnection)
        DisconnectNow(id);
    else
        ApplyKeepAliveTest(id, test, route.request, route.response);
}
