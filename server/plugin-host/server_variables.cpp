/*
 * Answers a plug-in's request for a server variable by name, from a ServerVarFacts snapshot. The
 * constructor reads the raw request's header lines once into an ordered list of HTTP_ names with
 * their values. Value maps each known name to one of the facts, a field of the parsed request or
 * that list, and gives empty text for any other name.
 */
#include "plugin-host/server_variables.h"

#include <string>
#include <utility>
#include <vector>

#include "common/version.h"
#include "http/header_lines.h"

namespace {

// Example: "example.com:8080" gives "example.com"; a host without a colon is returned whole.
Text HostName(const Text& host) { return host.substr(0, host.find(':')); }

// The decoded path with the query as the client sent it: a decoded "&" or
// "=" inside a value would otherwise split it for an application that parses
// REQUEST_URI itself.
Text RequestUri(const HeaderSet& request) {
    // Example: directory "\docs\", fileName "a.php" and rawQuery "x=1" give "/docs/a.php?x=1".
    Text path = ReplaceText(request.directory, "\\", "/") + request.fileName;
    return request.rawQuery.empty() ? path : path + "?" + request.rawQuery;
}

}  // namespace

ServerVariables::ServerVariables(ServerVarFacts facts) : facts_(std::move(facts)) {
    for (const Text& line : HeaderLines(facts_.rawRequest)) {
        // The first empty line ends the header section; nothing after it is read.
        if (line.empty()) break;
        HeaderField field = ReadHeaderField(line);
        // Only lines that split into exactly two pieces, with a non-empty value and a token name,
        // become variables.
        if (field.pieces != 2 || field.value.empty() || !IsToken(field.name)) continue;
        // Example: "Accept-Language" becomes "HTTP_ACCEPT_LANGUAGE".
        Text name = "HTTP_" + ReplaceText(ToUpperText(field.name), "-", "_");
        // A client's Proxy header would otherwise appear under the name that CGI-style
        // applications read as their proxy setting.
        if (name == "HTTP_PROXY") continue;
        // Repeated headers are all kept in order, but HeaderValue returns only the first.
        headerVariables_.push_back({name, field.value});
    }
}

Text ServerVariables::HeaderValue(const Text& name) const {
    for (const HeaderVariable& variable : headerVariables_)
        if (variable.name == name) return variable.value;
    return Text();
}

Text ServerVariables::AllHeaderValues() const {
    Text all;
    for (const HeaderVariable& variable : headerVariables_) {
        // Entries are joined by CR LF, with no CR LF after the last one.
        if (!all.empty()) all += "\r\n";
        all += variable.name + "=" + variable.value;
    }
    return all;
}

Text ServerVariables::Value(const char* name) const {
    // A null name is treated as empty and so yields empty text.
    const Text n = name ? name : "";
    const ServerVarFacts& facts = facts_;
    const HeaderSet& request = facts.request;
    if (n == "SERVER_SOFTWARE") return kVersionText;
    // Every HTTP_ name is looked up in the header list, so a header the client did not send gives
    // empty text.
    if (n.compare(0, 5, "HTTP_") == 0) return HeaderValue(n);
    if (n == "ALL_HTTP") return AllHeaderValues();
    if (n == "RAW_HTTP") return facts.rawRequest;
    if (n == "SERVER_NAME") return HostName(request.host);
    if (n == "SERVER_PORT") return std::to_string(facts.listenPort);
    if (n == "GATEWAY_INTERFACE") return "CGI/1.1";
    if (n == "CONTENT_LENGTH") return facts.contentLength;
    if (n == "SCRIPT_NAME") return ReplaceText(request.directory + request.fileName, "\\", "/");
    if (n == "CONTENT_TYPE") return request.contentType;
    if (n == "SCRIPT_FILENAME" || n == "DOCUMENT_URI") return facts.localPath;
    if (n == "REQUEST_METHOD") return request.method;
    if (n == "SERVER_PROTOCOL") return "HTTP/1.1";
    if (n == "QUERY_STRING") return request.rawQuery;
    if (n == "REDIRECT_STATUS") return "200";
    if (n == "REMOTE_ADDR" || n == "REMOTE_HOST") return facts.remoteAddress;
    if (n == "REQUEST_URI") return RequestUri(request);
    // Collapses a doubled backslash after a drive colon: "C:\\www\a.php" becomes "C:\www\a.php".
    if (n == "PATH_TRANSLATED") return ReplaceText(facts.localPath, ":\\\\", ":\\");
    if (n == "LOCAL_ADDR" || n == "SERVER_ADDR") return facts.listenAddress;
    if (n == "SERVER_ADMIN") return facts.serverAdmin;
    if (n == "REMOTE_PORT") return std::to_string(facts.remotePort);
    if (n == "DOCUMENT_ROOT") return facts.documentRoot;
    return Text();
}
