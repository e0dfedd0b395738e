// The values of the server variables that GetServerVar hands to plug-ins,
// built from one request and the facts of its connection. No I/O: the caller
// gathers the facts once per request and stores the values it hands out.
#pragma once
#include <cstdint>
#include <vector>

#include "common/text.h"
#include "http/header_set.h"

struct ServerVarFacts {
    Text rawRequest;     // the stored request bytes as a text, up to the first zero byte
    HeaderSet request;   // the request header parser's result for those bytes
    Text contentLength;  // the Content-Length the framing used; empty when the request has none
    Text documentRoot;   // of the request's virtual host
    Text localPath;      // the requested file on disk
    Text remoteAddress;  // the peer's IP address
    uint16_t remotePort = 0;
    Text listenAddress;      // the listening socket's address
    int32_t listenPort = 0;  // the setting [Listen] Port
    Text serverAdmin;        // the setting [Settings] ServerAdmin
};

// The variables of one request, its header lines read once.
//
// "HTTP_" + NAME and ALL_HTTP come from the request's header lines of the form
// name ": " value, up to the blank line that ends them: NAME is the name
// upper-cased with "-" as "_". A line counts only when its name is an HTTP
// token and it splits at ": " into exactly two non-empty parts; a Proxy line
// never counts, so no HTTP_PROXY reaches a plug-in's environment.
class ServerVariables {
public:
    explicit ServerVariables(ServerVarFacts facts);

    // The value of the variable with exactly this name (case-sensitive); the
    // empty text for a name that is not a server variable, an empty name or null.
    Text Value(const char* name) const;

private:
    struct HeaderVariable {
        Text name;  // "HTTP_" + NAME
        Text value;
    };

    Text HeaderValue(const Text& name) const;
    Text AllHeaderValues() const;

    ServerVarFacts facts_;
    std::vector<HeaderVariable> headerVariables_;
};
