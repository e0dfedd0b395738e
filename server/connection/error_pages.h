// The nine HTML error pages: 400, 403, 404, 405, 414, 500, 502, 503, 504.
//
// Each page fills the response (status, Content-Type, body, Content-Encoding,
// Content-Length, Accept-Ranges, Connection) and returns the bytes to send,
// whether the connection must close afterwards, and its access-log text. The
// request is the parsed request; the response is the caller's response under
// construction. Detail texts and the request's texts are in the system's ANSI
// code page; the built-in texts are GBK. The page goes out as UTF-8.
#pragma once
#include "common/text.h"
#include "config/settings.h"
#include "connection/server_reply.h"
#include "http/header_set.h"

// The filled template as UTF-8; title, message and explanation are UTF-8 and
// are HTML-escaped, an explanation of several CR LF lines becomes a block of
// paragraphs. Placeholders are filled in one pass, so inserted texts are never
// searched for placeholders again.
Bytes BuildErrorPage(const Text& title, const Text& message, const Text& explanation);

// 400 builds its reply from an empty request and response: never compressed,
// empty method, path and user agent in its log line; the body is left out
// for a HEAD request.
ServerReply ErrorPage400(const ServerSettings& settings, const Text& remoteIp, const Text& remotePort,
                         bool headRequest);
// With Debug on and a non-empty detail, 403, 500 and 502 show the detail and
// 404 the request's local path and the detail below the hint.
ServerReply ErrorPage403(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail);
ServerReply ErrorPage404(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail);
ServerReply ErrorPage405(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort);
ServerReply ErrorPage414(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort);
ServerReply ErrorPage500(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail);
// 503 always closes the connection.
ServerReply ErrorPage503(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort);
// The page for any of the nine codes (another code gives the 500 page);
// what the named pages call, and how 502 and 504 (asked for by plug-ins) are built. The detail is shown only where the page allows.
ServerReply BuildErrorReply(int code, const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                            const Text& remoteIp, const Text& remotePort, const Text& detail);
