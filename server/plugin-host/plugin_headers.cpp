/*
 * Turns a plug-in's header block into a response HeaderSet. ParsePluginHeaders keeps only the part
 * before the first blank line and hands each CR LF line to ReadHeaderLine. That function drops
 * malformed lines, lines holding control bytes and lines that concern only the connection. It
 * stores the known names in their HeaderSet slots through the kKnownHeaders table of member
 * pointers, and appends every other line verbatim to extraHeaders. AcceptFinalStatus judges the
 * Status value, which the parser keeps unchecked.
 */
#include "plugin-host/plugin_headers.h"

#include <vector>

#include "http/header_lines.h"

namespace {

struct KnownHeader {
    const char* name;  // lower case
    // Pointer to the HeaderSet member that this name fills; ReadHeaderLine writes it through
    // headers.*slot.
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

// Lines that concern only the connection between the plug-in and the
// server; the server frames the reply to the client itself.
const char* const kConnectionOnlyNames[] = {
    "transfer-encoding", "keep-alive", "te", "trailer", "upgrade", "proxy-connection",
};

// Linear search with an exact comparison, so the caller must pass the name already lower-cased;
// null sends the line to extraHeaders.
Text HeaderSet::*KnownSlot(const Text& lowerName) {
    for (const KnownHeader& known : kKnownHeaders)
        if (lowerName == known.name) return known.slot;
    return nullptr;
}

bool ConcernsConnectionOnly(const Text& lowerName) {
    for (const char* name : kConnectionOnlyNames)
        if (lowerName == name) return true;
    return false;
}

bool IsControlByte(unsigned char c) { return c < 0x20 || c == 0x7F; }

// Header lines may hold a tab inside them, but a status reason may not, so AcceptFinalStatus
// passes false.
bool HoldsControlByte(const Bytes& bytes, bool tabAllowed) {
    for (unsigned char c : bytes)
        if (IsControlByte(c) && !(tabAllowed && c == '\t')) return true;
    return false;
}

void ReadHeaderLine(const Bytes& line, HeaderSet& headers) {
    HeaderField field = ReadHeaderField(line);
    // A line that did not split into a name and a value, or whose name is not a token, is dropped
    // silently.
    if (field.pieces < 2 || !IsToken(field.name)) return;
    const Text name = ToLowerText(field.name);
    // Status is handled before the control-byte test, so its value is stored as it stands;
    // AcceptFinalStatus rejects it later if it holds control bytes.
    if (name == "status") {
        headers.status = field.value;
        return;
    }
    // The test covers the whole line, name included, and runs before the slot lookup, so a
    // rejected line changes neither a slot nor extraHeaders.
    if (HoldsControlByte(line, true) || ConcernsConnectionOnly(name)) return;
    // A negative DecimalValue result is taken as "not a decimal number", and the line is dropped.
    if (name == "content-length" && DecimalValue(field.value) < 0) return;
    Text HeaderSet::*slot = KnownSlot(name);
    // A repeated known name overwrites the earlier value, while each unknown line is appended, so
    // repeated unknown names all survive.
    if (slot)
        headers.*slot = field.value;
    else
        headers.extraHeaders += line + "\r\n";
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

HeaderSet ParsePluginHeaders(const Bytes& block) {
    HeaderSet headers;
    // Only pieces[0], the text before the first blank line, is read; anything after it is ignored.
    std::vector<Bytes> pieces = SplitBytes(block, "\r\n\r\n");
    // An empty piece list returns before the defaults below are applied.
    if (pieces.empty()) return headers;
    for (const Bytes& line : SplitBytes(pieces[0], "\r\n")) ReadHeaderLine(line, headers);
    if (headers.contentType.empty()) headers.contentType = "text/html";
    if (headers.status.empty()) headers.status = "200 OK";
    return headers;
}

bool AcceptFinalStatus(Text& status) {
    // Example: "404 Not Found" passes this test; "600", "1xx" and "20" fail it.
    if (status.size() < 3 || status[0] < '2' || status[0] > '5' || !IsDigit(status[1]) || !IsDigit(status[2]))
        return false;
    // A bare code such as "204" becomes "204 " so that the status line still has its blank.
    if (status.size() == 3) {
        status += ' ';
        return true;
    }
    // Example: "200OK" fails because status[3] is not a blank; "200 " passes with an empty reason.
    return status[3] == ' ' && !HoldsControlByte(status.substr(4), false);
}
