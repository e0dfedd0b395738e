#include "connection/request.h"

#include "connection/connection_registry.h"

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
