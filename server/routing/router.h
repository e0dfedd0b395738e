// The first step of every request the server answers: parse the stored
// request, start the response, apply the connection limit, pick the virtual
// host and map the path below its document root.
#pragma once
#include <cstdint>

#include "common/text.h"
#include "config/config_tables.h"
#include "http/header_set.h"

// Attribute values for which a path counts as a directory: the directory bit
// alone or with any of read-only, hidden and archive; nothing else.
constexpr uint32_t DirectoryAttributeSet[] = {16, 17, 18, 48, 49, 50, 51};
bool InDirectoryAttributeSet(uint32_t attributes);

// What the caller does next. The caller has already set the connection's
// state to routed and copied its request bytes under the context's lock.
enum class RouteOutcome {
    kRouted,               // go on: plug-in, listing or file
    kDrop,                 // forced disconnect, no reply, no reset
    kBadRequest,           // 400 page, which closes the connection; no reset
    kServiceUnavailable,   // 503 page, which closes the connection; no reset
    kUriTooLong,           // 414 page, then reset and the keep-alive test
    kForbidden,            // 403 page (no detail), then reset and the keep-alive test
    kNotFound,             // 404 page with the system error detail, then reset and the keep-alive test
};

struct RouteResult {
    HeaderSet request;            // the parsed request; local path set and method upper-cased once a host is chosen
    HeaderSet response;           // Content-Encoding, Connection and file name set by the router
    Text localPath;               // file or directory on disk that the request names
    Text requestPath;             // decoded directory and file name, "\" separators, no query
    VirtualHostEntry virtualHost; // the matched site; all empty when none is selected
    Text documentRoot;
    int32_t hostIndex = 0;        // 1-based position of the matched site, 0 when none
    RouteOutcome outcome = RouteOutcome::kDrop;
};

// Requests whose path is this long or longer get the 414 page.
constexpr size_t kMaxRequestPath = 260;

// Routes a copy of the connection's request bytes. liveConnections is the
// engine's current connection count. Reads the settings and the virtual-host
// table; touches no connection.
void RouteRequest(const Bytes& request, int64_t liveConnections, RouteResult& result);
// The same, with the folder that holds "\WebRoot\" for servers without sites.
void RouteRequestIn(const Text& programDirectory, const Bytes& request, int64_t liveConnections, RouteResult& result);

// True when the full form of path is root itself or lies below it.
bool IsBelowRoot(const Text& root, const Text& path);
