// The one record that holds HTTP header data: a parsed request, or a response
// under construction. Each slot is a text; empty means absent.
#pragma once
#include "common/text.h"

struct HeaderSet {
    Text localPath;        // request: file or folder on disk that the request names
    Text uri;              // request: decoded path with "/" separators, then "?" and the query
    Text method;           // request: first word of the request line
    Text directory;        // request: decoded directory, "\" separators, ending with "\"
    Text fileName;         // request: decoded last path segment; response: selects the content type
    Text query;            // request: text after the first "?"
    Text version;          // request: third word of the request line; response: "HTTP/1.1"
    Text status;           // request: Status line; response: status text such as "200 OK"
    Text host;
    Text userAgent;
    Text accept;
    Text contentType;
    Text acceptEncoding;
    Text contentEncoding;
    Text acceptLanguage;
    Text acceptCharset;
    Text xPoweredBy;
    Text ifModifiedSince;
    Text ifNoneMatch;
    Text server;
    Text referer;
    Text cacheControl;
    Text pragma;
    Text expires;
    Text date;
    Text lastModified;
    Text connection;
    Text vary;
    Text origin;
    Text setCookie;
    Text contentLength;
    Text etag;
    Text range;
    Text acceptRanges;
    Text contentRange;
    Text cookie;           // request: every Cookie line's value, joined
    Text body;             // response: body of an error page
    Text extraHeaders;     // response: further raw header lines, each ending CR LF
    Text reserved;
    Text target;           // request: the request target exactly as the client sent it
    Text rawQuery;         // request: undecoded text after the target's first "?", for plug-ins
    Text ifRange;          // request: If-Range value
};
