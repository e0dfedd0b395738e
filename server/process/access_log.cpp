/*
 * Builds and appends access-log lines, escaping control bytes so that request text stays on one
 * line.
 */
#include "process/access_log.h"

#include "common/file_object.h"
#include "process/error_log.h"
#include "process/globals.h"

const Text kGoneClientIp(16, ' ');
const Text kGoneClientPort = "0";

Text ClientAddressText(const Text& ip, const Text& port) { return ip + ":" + port; }

Text EscapeLogControls(const Text& text) {
    static const char kHex[] = "0123456789ABCDEF";
    Text out;
    out.reserve(text.size());
    // Bytes from 0x80 up pass through unchanged; a line feed, 0x0A, becomes \x0A from its high
    // nibble 0 and its low nibble 10.
    for (unsigned char c : text) {
        if (c >= 0x20 && c != 0x7F) {
            out += static_cast<char>(c);
            continue;
        }
        out += "\\x";
        out += kHex[c >> 4];
        out += kHex[c & 0x0F];
    }
    return out;
}

Text AccessLogText(const Text& client, const HeaderSet& request, const Text& status, const Text& size) {
    Text path = ReplaceText(request.directory, "\\", "/") + request.fileName;
    Text line = client + " \"" + request.method + " " + path + " HTTP/1.1\" " + status + " " + size + " \"" +
                request.userAgent + "\"";
    return EscapeLogControls(line);
}

void AppendAccessLogTo(FileObject& file, const Text& text) {
    // Escaping a line that AccessLogText already escaped leaves it unchanged, since it holds no
    // control bytes.
    file.AppendLine(LogTimestamp() + " - - " + EscapeLogControls(text));
}

void AppendAccessLog(const Text& text) { AppendAccessLogTo(g_accessLog, text); }
