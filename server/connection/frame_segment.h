// The connection's road: each received segment goes into the connection's
// framer, and every step that it gives is carried out, in order, until the
// framer needs more bytes or an answer waits for room. One thread at a time
// holds a connection's road: the receive callback, or the send report that
// goes on with a reply that waited.
#pragma once
#include <cstddef>
#include <functional>

#include "connection/connection_context.h"
#include "connection/waiting_reply.h"

// What framing asks of the rest of the server. Each is called with the
// record's lock released.
struct FramingActions {
    // The interim "100 Continue" reply.
    std::function<void()> sendContinue;
    // A POST body above PostDataThreshold: phase 0 opens the spool file (no
    // bytes), 1 appends bytes, 2 closes it and gives it its Done_ name.
    std::function<void(int phase, const Bytes& bytes)> spoolBody;
    // Routes a request from its header block alone, and keeps the route for
    // its answer: true when a plug-in will answer it, so its body is read;
    // otherwise the request is answered at once and the body is left unread.
    std::function<bool(bool isPost)> bodyIsWanted;
    // Answers the complete request (GET or HEAD handler, or the POST
    // dispatch). False when the connection is closing or the reply waits
    // for room: nothing more is framed then.
    std::function<bool(bool isPost)> handleRequest;
    // The 400 page, which closes the connection; without its body for HEAD.
    std::function<void(bool headRequest)> sendBadRequest;
    // A forced disconnect without a reply.
    std::function<void()> disconnect;
};

// Keeps one received segment (copied; the data need not outlive the call).
// True when this thread now holds the road and is to drive it. Otherwise
// another thread holds it or a reply waits, and the bytes wait their turn;
// a connection that sends more ahead than its request's answer allows is
// disconnected.
bool ReceiveSegment(ConnectionContext& context, const char* data, size_t length, const FramingActions& actions);

// Drives the road that this thread holds: goes on with the reply (when one
// is given), frames what was received, and answers the requests that it
// completes one after another. Gives the road up when nothing is left to do
// or a reply waits for room; a request that is not ended when its handler
// returns keeps the later bytes waiting.
void DriveRoad(ConnectionContext& context, const FramingActions& actions, std::unique_ptr<WaitingReply> reply);
