// The receive callback's framing loop: each received segment goes into the
// connection's framer, and every step that it gives is carried out, in
// order, until the framer needs more bytes.
#pragma once
#include <cstddef>
#include <functional>

#include "connection_context.h"

// What framing asks of the rest of the server. Each is called with the
// record's lock released.
struct FramingActions {
    std::function<void()> sendContinue;                          // the interim "100 Continue" reply
    std::function<void(int phase, const Bytes& bytes)> spoolBody;  // a body above PostDataThreshold: 0 open, 1 append, 2 close and name it Done_
    // Answers the complete request (GET or HEAD handler, or the POST
    // dispatch). False when the connection was closed meanwhile.
    std::function<bool(bool isPost)> handleRequest;
    std::function<void()> sendBadRequest;                        // the 400 page, which closes the connection
    std::function<void()> disconnect;                            // a forced disconnect without a reply
};

// Frames one received segment (copied; the data need not outlive the call).
// Requests that the bytes complete are answered one after another; a request
// that is not ended when its handler returns keeps the later bytes waiting.
void FrameSegment(ConnectionContext& context, const char* data, size_t length, const FramingActions& actions);
