/*
 * Builds the Request that routing and answering receive, and parks a routed request on its
 * connection while its body arrives. Building a Request marks the record routed and copies its
 * stored header block under the record's lock. TakeCompleteRequest prefers the parked request and
 * otherwise builds a new one.
 */
#include "connection/request.h"

namespace {

// Takes the request for routing: its state, and a copy of its bytes.
Bytes TakeHeaderBlock(ConnectionContext& context) {
    RecordLock hold(context);
    context.state = StateRouted;
    return context.requestBuffer;
}

}  // namespace

Request::Request(ConnectionId id, ConnectionContext& context, bool isPost)
    : id(id),
      context(context),
      isPost(isPost),
      headerBlock(TakeHeaderBlock(context)) {}

Text Request::ClientIp() const { return ClientIpText(context); }
Text Request::ClientPort() const { return ClientPortText(context); }

void KeepRoutedRequest(std::unique_ptr<Request> request) {
    ConnectionContext& context = request->context;
    RecordLock hold(context);
    context.routedRequest = std::move(request);
}

std::unique_ptr<Request> TakeCompleteRequest(ConnectionId id, ConnectionContext& context, bool isPost) {
    std::unique_ptr<Request> kept;
    {
        RecordLock hold(context);
        kept = std::move(context.routedRequest);
    }
    // Moving out of routedRequest empties the record's slot, so a later call builds a fresh
    // request from the header block instead.
    return kept ? std::move(kept) : std::make_unique<Request>(id, context, isPost);
}
