/*
 * Decides whether a connection stays open after a reply. It looks at the request's Connection and
 * version, at a Connection text set on the response, and, for plug-in replies, at whether the
 * client can find the reply's end without the connection closing.
 */
#include "http/keep_alive.h"

namespace {

bool CarriesNoBody(bool headRequest, const Text& status) {
    return headRequest || status.compare(0, 1, "1") == 0 || status.compare(0, 3, "204") == 0 ||
           status.compare(0, 3, "304") == 0;
}

}  // namespace

bool RequestClosesConnection(const HeaderSet& request) {
    const Text asked = ToLowerText(request.connection);
    // Versions compare as strings, so "HTTP/1.0" and "HTTP/0.9" count as old and "HTTP/1.1" does
    // not.
    return asked == "close" || (request.version <= "HTTP/1.0" && asked != "keep-alive");
}


bool KeepsConnection(KeepAliveTest test, const HeaderSet& request, const HeaderSet& response) {
    const Text& connection = test == KeepAliveTest::kResponse ? response.connection : request.connection;
    return ToLowerText(connection) == "keep-alive";
}

void AnnounceRequestTest(const HeaderSet& request, HeaderSet& response) {
    response.connection = KeepsConnection(KeepAliveTest::kRequest, request, response) ? "Keep-Alive" : "close";
}

bool PluginReplyKeepsConnection(bool requestCloses, bool headRequest, const HeaderSet& reply) {
    if (requestCloses || ToLowerText(reply.connection) == "close") return false;
    return PluginBodyAllowance(headRequest, reply) >= 0;
}

int64_t PluginBodyAllowance(bool headRequest, const HeaderSet& reply) {
    if (CarriesNoBody(headRequest, reply.status)) return 0;
    return DecimalValue(reply.contentLength);
}
