#include "plugin-host/plugin_headers.h"

#include <vector>

#include "http/header_lines.h"

namespace {

struct KnownHeader {
    const char* name;  // lower case
    Text HeaderSet::*slot;
};

const KnownHeader kKnownHeaders[] = {
    {"accept-language", &HeaderSet::acceptLanguage},
    {"referer", &HeaderSet::referer},
    {"origin", &HeaderSet::origin},
    {"accept", &HeaderSet::accept},
    {"accept-encoding", &HeaderSet::acceptEncoding},
    {"accept-charset", &HeaderSet::acceptCharset},
    {"expires", &HeaderSet::expires},
    {"cache-control", &HeaderSet::cacheControl},
    {"pragma", &HeaderSet::pragma},
    {"last-modified", &HeaderSet::lastModified},
    {"content-length", &HeaderSet::contentLength},
    {"connection", &HeaderSet::connection},
    {"content-type", &HeaderSet::contentType},
    {"x-powered-by", &HeaderSet::xPoweredBy},
    {"date", &HeaderSet::date},
    {"content-encoding", &HeaderSet::contentEncoding},
    {"etag", &HeaderSet::etag},
    {"if-modified-since", &HeaderSet::ifModifiedSince},
    {"if-none-match", &HeaderSet::ifNoneMatch},
    {"range", &HeaderSet::range},
    {"status", &HeaderSet::status},
};

Text HeaderSet::*KnownSlot(const Text& lowerName) {
    for (const KnownHeader& known : kKnownHeaders)
        if (lowerName == known.name) return known.slot;
    return nullptr;
}

bool HoldsLineBreak(const Bytes& line) { return line.find_first_of("\r\n") != Bytes::npos; }

void ReadHeaderLine(const Bytes& line, HeaderSet& headers) {
    if (HoldsLineBreak(line)) return;
    HeaderField field = ReadHeaderField(line);
    if (field.pieces < 2) return;
    Text HeaderSet::*slot = KnownSlot(ToLowerText(field.name));
    if (slot)
        headers.*slot = Text(field.value.c_str());
    else
        headers.extraHeaders += line + "\r\n";
}

}  // namespace

HeaderSet ParsePluginHeaders(const Bytes& block) {
    HeaderSet headers;
    std::vector<Bytes> pieces = SplitBytes(block, "\r\n\r\n");
    if (pieces.empty()) return headers;
    for (const Bytes& line : SplitBytes(pieces[0], "\r\n")) ReadHeaderLine(line, headers);
    if (headers.contentType.empty()) headers.contentType = "text/html";
    if (headers.status.empty()) headers.status = "200 OK";
    return headers;
}
