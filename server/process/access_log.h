// The access log: one line per reply that the server builds itself.
#pragma once
#include "common/text.h"
#include "http/header_set.h"

class FileObject;

// The client field of a connection that is already gone: 16 blanks, port "0".
extern const Text kGoneClientIp;
extern const Text kGoneClientPort;

// "ip:port", the client field of every line but the directory listing's.
Text ClientAddressText(const Text& ip, const Text& port);
// Control bytes (below 0x20, and 0x7F) as \xHH, so that no request text can
// end a line early or forge another one; every other byte stays.
Text EscapeLogControls(const Text& text);
// The line after its time stamp: client, "\"method directory/fileName HTTP/1.1\"",
// status, size and "\"user agent\"", with control bytes escaped.
Text AccessLogText(const Text& client, const HeaderSet& request, const Text& status, const Text& size);
// Appends time stamp, " - - " and the text as one whole line to the access
// log. The writers test WriteAccessLog before they build the text.
void AppendAccessLog(const Text& text);
void AppendAccessLogTo(FileObject& file, const Text& text);
