/*
 * Builds the environment block a CGI program is started with, from the server's variables for one
 * request. Each entry is "NAME=value" or a fixed text. Each is converted from the ANSI code page
 * to UTF-16 with its own NUL and appended in a fixed order: SERVER_NAME, then one entry per
 * request header line, then the table below, then SYSTEMROOT.
 */
#include "cgi_environment.h"

#include <windows.h>

namespace {

// The variables after SERVER_NAME and the request's header lines, in block order;
// a null name marks a fixed entry.
struct EnvironmentEntry {
    const char* name;
    const char* fixedEntry;
};

// Table order is the block order; entries with a name take their value from the server, the others
// are copied as they stand.
const EnvironmentEntry kEntriesAfterHeaders[] = {
    {"SERVER_SOFTWARE", nullptr},
    {"SERVER_PORT", nullptr},
    {nullptr, "GATEWAY_INTERFACE=CGI/1.1"},
    {"CONTENT_TYPE", nullptr},
    {"CONTENT_LENGTH", nullptr},
    {"SCRIPT_NAME", nullptr},
    {"SCRIPT_FILENAME", nullptr},
    {"REQUEST_METHOD", nullptr},
    {nullptr, "SERVER_PROTOCOL=HTTP/1.1"},
    {"QUERY_STRING", nullptr},
    {nullptr, "REDIRECT_STATUS=200"},
    {"REMOTE_ADDR", nullptr},
    {"REMOTE_HOST", nullptr},
    {"DOCUMENT_ROOT", nullptr},
    {"SERVER_ADMIN", nullptr},
    {"REMOTE_PORT", nullptr},
    {"LOCAL_ADDR", nullptr},
    {"SERVER_ADDR", nullptr},
    {"PATH_TRANSLATED", nullptr},
    {"REQUEST_URI", nullptr},
};

// A variable the server leaves empty still gives an entry, "NAME=".
Text VariableEntry(GetServerVarFunction getServerVar, VarneConnectionId id, const char* name) {
    return Text(name) + "=" + QueryServerVar(getServerVar, id, name);
}

}  // namespace

Text QueryServerVar(GetServerVarFunction getServerVar, VarneConnectionId id, const char* name) {
    const char* value = getServerVar(id, name);
    return value ? Text(value) : Text();
}

// The length of -1 makes the count include the terminating NUL: "A=1" gives 4 units, 8 bytes.
// Skipping empty text matters, because a lone NUL inside the block would end it early.
Bytes ToUtf16Bytes(const Text& text) {
    if (text.empty()) return Bytes();
    int units = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    // A failed conversion gives no bytes, so the entry is left out rather than breaking the block.
    if (units <= 0) return Bytes();
    Bytes bytes(static_cast<size_t>(units) * sizeof(wchar_t), '\0');
    MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, reinterpret_cast<wchar_t*>(bytes.data()), units);
    return bytes;
}

Bytes BuildCgiEnvironment(GetServerVarFunction getServerVar, VarneConnectionId id, const Text& windowsDirectory) {
    Bytes block = ToUtf16Bytes(VariableEntry(getServerVar, id, "SERVER_NAME"));
    // ALL_HTTP joins its "HTTP_NAME=value" lines with CR LF, so each split line is already one
    // entry.
    for (const Text& line : SplitText(QueryServerVar(getServerVar, id, "ALL_HTTP"), "\r\n"))
        block += ToUtf16Bytes(line);
    for (const EnvironmentEntry& entry : kEntriesAfterHeaders)
        block += ToUtf16Bytes(entry.name ? VariableEntry(getServerVar, id, entry.name) : Text(entry.fixedEntry));
    block += ToUtf16Bytes("SYSTEMROOT=" + windowsDirectory);
    // Two zero bytes are the one UTF-16 NUL that ends the block after the last entry's own NUL.
    block.append(2, '\0');
    return block;
}
