// One request on its way down the road, built when framing has its header
// block and handed from step to step: the connection it came on (its id and
// record, which keeps the client's address from accept on), the stored
// header block, and the route, which holds the parsed headers, the response
// under construction, the site and the local path. A request whose body is
// still to come is routed at once and kept on its connection until the body
// is in.
#pragma once
#include <memory>

#include "common/text.h"
#include "connection/connection_context.h"
#include "engine/engine_types.h"
#include "routing/router.h"

struct Request {
    // Takes the connection's stored request: the record is then routed.
    Request(ConnectionId id, ConnectionContext& context, bool isPost);
    Request(const Request&) = delete;
    Request& operator=(const Request&) = delete;

    // The client's address and port for a page or a log line: 16 blanks and
    // "0" once the connection is closed or closing.
    Text ClientIp() const;
    Text ClientPort() const;

    const ConnectionId id;
    ConnectionContext& context;
    const bool isPost;
    const Bytes headerBlock;  // as framing stored it, CR LF CR LF included
    RouteResult route;        // filled by the router, once
    bool hasRoute = false;    // the router has filled route
};

// Keeps a request that was routed from its header block on its connection
// while its body arrives.
void KeepRoutedRequest(std::unique_ptr<Request> request);
// The complete request to answer: the one kept for its body, or else a new
// one from the stored header block.
std::unique_ptr<Request> TakeCompleteRequest(ConnectionId id, ConnectionContext& context, bool isPost);
