// The header block a plug-in hands back, and the server variables built from
// a request's raw header block.
//
// Asserts: no slot of a plug-in's headers but the status holds a control
// byte other than a tab, and every extra line ends in its own CR LF, has a
// token for its name and is no line of the connection only; a Content-Length
// is decimal digits; a non-empty block always has a Content-Type and a
// Status; a status taken as final is three digits from 200 to 599, a blank
// and a reason without control bytes; the reply header built from it is a
// status line and header lines, none empty or broken by a CR or LF, and one
// empty line. For a request that the parser accepts and the path check lets
// through to a plug-in, no server variable but RAW_HTTP holds a CR or LF, and
// ALL_HTTP is "HTTP_NAME=value" entries joined by CR LF, each of them what
// the matching HTTP_ variable gives for its first line.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "http/request_parser.h"
#include "http/request_uri.h"
#include "http/response_headers.h"
#include "plugin-host/plugin_headers.h"
#include "plugin-host/server_variables.h"

namespace {

const char* const kVariables[] = {
    "SERVER_SOFTWARE", "SERVER_NAME",     "SERVER_PORT",  "GATEWAY_INTERFACE",
    "CONTENT_LENGTH",  "SCRIPT_NAME",    "CONTENT_TYPE",    "SCRIPT_FILENAME", "DOCUMENT_URI",
    "REQUEST_METHOD",  "SERVER_PROTOCOL", "QUERY_STRING",   "REDIRECT_STATUS", "REMOTE_ADDR",
    "REMOTE_HOST",     "REQUEST_URI",    "PATH_TRANSLATED", "LOCAL_ADDR",   "SERVER_ADDR",
    "SERVER_ADMIN",    "REMOTE_PORT",    "DOCUMENT_ROOT",   "HTTP_HOST",    "HTTP_COOKIE",
};

bool HoldsControlByte(const std::string& text) {
    for (unsigned char c : text)
        if ((c < 0x20 && c != '\t') || c == 0x7F) return true;
    return false;
}

bool IsTokenName(const std::string& name) {
    if (name.empty()) return false;
    for (unsigned char c : name)
        if (!std::isalnum(c) && std::string("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) == std::string::npos)
            return false;
    return true;
}

void CheckPluginHeaders(const std::string& block) {
    HeaderSet headers = ParsePluginHeaders(block);
    for (const std::string* slot : {&headers.acceptLanguage, &headers.referer, &headers.origin, &headers.accept,
                                    &headers.acceptEncoding, &headers.acceptCharset, &headers.expires,
                                    &headers.cacheControl, &headers.pragma, &headers.lastModified,
                                    &headers.contentLength, &headers.connection, &headers.contentType,
                                    &headers.xPoweredBy, &headers.date, &headers.contentEncoding, &headers.etag,
                                    &headers.ifModifiedSince, &headers.ifNoneMatch, &headers.range})
        FUZZ_CHECK(!HoldsControlByte(*slot));
    FUZZ_CHECK(headers.contentLength.find_first_not_of("0123456789") == std::string::npos);
    const std::string& extra = headers.extraHeaders;
    for (size_t start = 0; start < extra.size();) {
        size_t end = extra.find("\r\n", start);
        FUZZ_CHECK(end != std::string::npos);
        const std::string line = extra.substr(start, end - start);
        FUZZ_CHECK(!HoldsControlByte(line));
        const std::string name = ToLowerText(line.substr(0, line.find(": ")));
        FUZZ_CHECK(IsTokenName(name));
        for (const char* only : {"transfer-encoding", "keep-alive", "te", "trailer", "upgrade", "proxy-connection"})
            FUZZ_CHECK(name != only);
        start = end + 2;
    }
    if (!block.empty() && block.compare(0, 4, "\r\n\r\n") != 0) {
        FUZZ_CHECK(!headers.contentType.empty());
        FUZZ_CHECK(!headers.status.empty());
    }
    if (!AcceptFinalStatus(headers.status)) return;
    const std::string& status = headers.status;
    FUZZ_CHECK(status.size() >= 4 && status[0] >= '2' && status[0] <= '5' && std::isdigit(status[1]) &&
               std::isdigit(status[2]) && status[3] == ' ');
    FUZZ_CHECK(!HoldsControlByte(status) && status.find('\t') == std::string::npos);

    // What goes out: a status line and header lines, each ending in CR LF,
    // then one empty line.
    const MimeTable mimeTypes = {{"html", "text/html"}, {"txt", "text/plain"}};
    const Bytes reply = BuildResponseHeadersAt(headers, mimeTypes, DateTime{2026, 12, 12, 20, 0, 0});
    FUZZ_CHECK(reply.compare(0, 9, "HTTP/1.1 ") == 0);
    FUZZ_CHECK(reply.size() >= 4 && reply.compare(reply.size() - 4, 4, "\r\n\r\n") == 0);
    std::vector<Bytes> lines = SplitBytes(reply.substr(0, reply.size() - 4), "\r\n");
    for (const Bytes& line : lines) {
        FUZZ_CHECK(!line.empty());
        FUZZ_CHECK(!HoldsLineBreak(line));
    }
}

void CheckServerVariables(const std::string& request) {
    ServerVarFacts facts;
    facts.rawRequest = request.substr(0, request.find('\0'));
    if (ParseRequestHeaders(request, facts.request) != ParseOutcome::kParsed) return;
    if (CheckRequestPath(DecodeRequestPath(facts.request.target)) == PathVerdict::kForbidden) return;
    facts.contentLength = facts.request.contentLength;
    facts.documentRoot = "C:\\Sites\\www\\";
    facts.localPath = "C:\\Sites\\www" + facts.request.directory + facts.request.fileName;
    facts.remoteAddress = "127.0.0.1";
    facts.listenAddress = "0.0.0.0";
    facts.listenPort = 80;
    facts.serverAdmin = "webmaster";
    const ServerVariables variables(facts);

    for (const char* name : kVariables) FUZZ_CHECK(!HoldsLineBreak(variables.Value(name)));
    FUZZ_CHECK(variables.Value("RAW_HTTP") == facts.rawRequest);

    const std::string all = variables.Value("ALL_HTTP");
    for (const std::string& entry : SplitBytes(all, "\r\n")) {
        FUZZ_CHECK(!HoldsLineBreak(entry));
        size_t equals = entry.find('=');
        FUZZ_CHECK(entry.compare(0, 5, "HTTP_") == 0 && equals != std::string::npos);
        const std::string name = entry.substr(0, equals);
        const std::string value = variables.Value(name.c_str());
        FUZZ_CHECK(!value.empty() && !HoldsLineBreak(value));
        FUZZ_CHECK(all.find(name + "=" + value) != std::string::npos);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    CheckPluginHeaders(bytes);
    CheckServerVariables(bytes);
    return 0;
}
