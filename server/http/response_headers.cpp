#include "http/response_headers.h"

#include <climits>

#include "common/version.h"
#include "http/http_date.h"

namespace {

const int64_t kAcceptRangesFrom = 1048576;

void ApplyResponseRules(HeaderSet& r, const MimeTable& mimeTable) {
    if (r.contentType.empty() && FindText(r.extraHeaders, "Content-Type", 1, true) == -1)
        r.contentType = LookupMimeType(mimeTable, FileExtension(r.fileName));
    char statusClass = r.status.empty() ? '\0' : r.status[0];
    if ((statusClass == '2' || statusClass == '3') && TextToInt64(r.contentLength) >= kAcceptRangesFrom)
        r.acceptRanges = "bytes";
    // A 304 carries no body; any other 3xx (a plug-in's redirect) may, so it
    // keeps its length and type.
    if (r.status.compare(0, 3, "304") == 0) {
        r.contentType.clear();
        r.contentLength.clear();
        r.contentEncoding.clear();
        r.vary.clear();
    }
    if (r.contentEncoding == "gzip" && FindText(r.extraHeaders, "Vary: ") == -1) r.vary = "Accept-Encoding";
}

// A CR or LF inside a value would end its line and start another header (or
// the body): it goes out as a blank.
Text OneLine(const Text& value) {
    Text line = value;
    for (char& c : line)
        if (c == '\r' || c == '\n') c = ' ';
    return line;
}

// The extra lines as whole CR LF lines: a bare CR or LF inside one becomes a
// blank and an empty line, which would end the block early, is left out.
Text WholeLines(const Text& extraHeaders) {
    Text lines;
    for (const Bytes& line : SplitBytes(extraHeaders, "\r\n"))
        if (!line.empty()) lines += OneLine(line) + "\r\n";
    return lines;
}

void AddHeader(Bytes& block, const char* name, const Text& value) {
    if (value.empty()) return;
    block += name;
    block += OneLine(value);
    block += "\r\n";
}

Bytes WriteHeaderBlock(const HeaderSet& r) {
    Bytes block = r.version + " " + OneLine(r.status) + "\r\n";
    AddHeader(block, "Server: ", r.server);
    AddHeader(block, "Date: ", r.date);
    AddHeader(block, "Expires: ", r.expires);
    AddHeader(block, "Last-Modified: ", r.lastModified);
    AddHeader(block, "Content-Type: ", r.contentType);
    AddHeader(block, "Content-Encoding: ", r.contentEncoding);
    AddHeader(block, "Content-Length: ", r.contentLength);
    AddHeader(block, "Content-Range: ", r.contentRange);
    AddHeader(block, "ETag: ", r.etag);
    AddHeader(block, "Accept-Language: ", r.acceptLanguage);
    AddHeader(block, "Referer: ", r.referer);
    AddHeader(block, "Origin: ", r.origin);
    AddHeader(block, "Accept-Charset: ", r.acceptCharset);
    AddHeader(block, "Accept-Ranges: ", r.acceptRanges);
    AddHeader(block, "Vary: ", r.vary);
    AddHeader(block, "Cache-Control: ", r.cacheControl);
    AddHeader(block, "Pragma: ", r.pragma);
    AddHeader(block, "Connection: ", r.connection.empty() ? Text("Keep-Alive") : r.connection);
    AddHeader(block, "Set-Cookie: ", r.setCookie);
    AddHeader(block, "X-Powered-By: ", r.xPoweredBy);
    block += WholeLines(r.extraHeaders);
    block += "\r\n";
    return block;
}

}  // namespace

Bytes BuildResponseHeadersAt(HeaderSet& response, const MimeTable& mimeTable, const DateTime& now) {
    response.server = kVersionText;
    response.version = "HTTP/1.1";
    response.date = FormatHttpDate(now);
    ApplyResponseRules(response, mimeTable);
    return WriteHeaderBlock(response);
}

Bytes BuildResponseHeaders(HeaderSet& response, const MimeTable& mimeTable) {
    return BuildResponseHeadersAt(response, mimeTable, CurrentUtcTime());
}
