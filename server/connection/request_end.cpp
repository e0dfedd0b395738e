/*
 * Ends a request the server answered itself: the request's state is freed, then the connection is
 * closed when asked, or when the keep-alive test on both header sets does not keep it.
 */
#include "connection/request_end.h"

#include "connection/connection_registry.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_body.h"
#include "process/globals.h"

void ResetConnectionRequest(ConnectionId id) {
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return;
    // Spool files are released before the record's lock is taken; only clearing the request runs
    // under that lock.
    ReleaseSpoolFiles(*context);
    RecordLock hold(*context);
    ClearRequest(*context);
}

void EndRequest(ConnectionId id, bool closeConnection) {
    ResetConnectionRequest(id);
    if (closeConnection) CloseWhenSent(id);
}

void EndRequestByTest(ConnectionId id, KeepAliveTest test, const HeaderSet& request, const HeaderSet& response) {
    EndRequest(id, !KeepsConnection(test, request, response));
}

void EndWithPage(const Request& r, KeepAliveTest test, const ServerReply& page) {
    SendServerReply(r.id, page);
    EndRequestByTest(r.id, test, r.route.request, r.route.response);
}

ServerReply ServerErrorPage(Request& r, const Text& detail) {
    return ErrorPage500(r.route.request, r.route.response, g_settings, r.ClientIp(), r.ClientPort(), detail);
}
