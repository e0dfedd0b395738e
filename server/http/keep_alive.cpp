#include "http/keep_alive.h"

bool KeepsConnection(KeepAliveTest test, const HeaderSet& request, const HeaderSet& response) {
    const Text& connection = test == KeepAliveTest::kResponse ? response.connection : request.connection;
    return ToLowerText(connection) == "keep-alive";
}

void AnnounceRequestTest(const HeaderSet& request, HeaderSet& response) {
    response.connection = KeepsConnection(KeepAliveTest::kRequest, request, response) ? "Keep-Alive" : "close";
}
