/*
 * Tracks one plug-in reply over the request's life. StartPluginReply sets the facts taken from the
 * request. TakeReplyHeaders or TakeErrorPage then begins the reply, and TakeBodyAllowance trims
 * each body write against bodyLeft. At the end of the request, ClosesAtEnd decides whether the
 * connection goes.
 */
#include "plugin-host/plugin_reply.h"

#include <algorithm>

#include "http/keep_alive.h"

PluginReply StartPluginReply(const HeaderSet& request) {
    PluginReply reply;
    reply.closes = RequestClosesConnection(request);
    reply.pageConnection = reply.closes ? "close" : "Keep-Alive";
    reply.headRequest = request.method == "HEAD";
    return reply;
}

namespace {

// A 204 or 304 reply ends with its header: it carries no body and no length.
bool EndsWithHeader(const Text& status) {
    // Only the first three characters are compared, so "204 No Content" and "304" both match.
    return status.compare(0, 3, "204") == 0 || status.compare(0, 3, "304") == 0;
}

}  // namespace

void TakeReplyHeaders(PluginReply& reply, HeaderSet& response) {
    reply.started = true;
    if (EndsWithHeader(response.status)) response.contentLength.clear();
    // The keep-alive decision replaces the closes value set at start, and the response's
    // Connection line is set to agree with it.
    const bool keeps = PluginReplyKeepsConnection(reply.closes, reply.headRequest, response);
    reply.closes = !keeps;
    reply.bodyLeft = PluginBodyAllowance(reply.headRequest, response);
    response.connection = keeps ? "Keep-Alive" : "close";
}

void TakeErrorPage(PluginReply& reply) {
    reply.started = true;
    reply.bodyLeft = 0;
}

size_t TakeBodyAllowance(PluginReply& reply, size_t length) {
    reply.started = true;
    // A bodyLeft of -1 means no declared limit: every byte passes.
    if (reply.bodyLeft < 0) return length;
    // Example: with bodyLeft 100 and a 250-byte write, 100 bytes go out, bodyLeft drops to 0 and
    // every later write gets 0.
    const size_t allowed = static_cast<size_t>(std::min<int64_t>(reply.bodyLeft, static_cast<int64_t>(length)));
    reply.bodyLeft -= static_cast<int64_t>(allowed);
    return allowed;
}

// A positive bodyLeft means the body fell short of its declared length.
bool ClosesAtEnd(const PluginReply& reply) { return reply.closes || reply.bodyLeft > 0 || !reply.started; }
