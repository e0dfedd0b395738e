#include "fcgi_reply.h"

#include <algorithm>

#include "common/text.h"

namespace {

enum class HeaderEnd { NotFound, NeedMore, Found };

// Looks for a LF followed by LF or by CR LF from the reply's scan position.
HeaderEnd FindHeaderEnd(FCGI_Reply& reply, size_t& lineEnd, size_t& bodyStart) {
    const std::string& out = reply.pending.Bytes();
    for (size_t i = out.find('\n', reply.scanFrom); i != std::string::npos; i = out.find('\n', i + 1)) {
        reply.scanFrom = i;
        if (i + 1 >= out.size()) return HeaderEnd::NeedMore;
        if (out[i + 1] == '\n') {
            bodyStart = i + 2;
        } else if (out[i + 1] == '\r') {
            if (i + 2 >= out.size()) return HeaderEnd::NeedMore;
            if (out[i + 2] != '\n') continue;
            bodyStart = i + 3;
        } else {
            continue;
        }
        lineEnd = i;
        return HeaderEnd::Found;
    }
    reply.scanFrom = out.size();
    return HeaderEnd::NotFound;
}

void SplitHeaderFromBody(FCGI_Reply& reply, size_t lineEnd, size_t bodyStart) {
    size_t headerLength = lineEnd;
    if (headerLength > 0 && reply.pending.Data()[headerLength - 1] == '\r') --headerLength;
    reply.pending.TakeFront(reply.header, headerLength);
    FCGI_Cache separator;
    reply.pending.TakeFront(separator, bodyStart - headerLength);
    reply.body.Append(reply.pending.Data(), reply.pending.Length());
    reply.pending.Clear();
    reply.headerFound = true;
}

// "Name: value" from a header line of the application, whose name may be
// followed by blanks and whose value may follow the colon without a blank. A
// line without a colon gives nothing, and so does a line that begins with a
// blank or tab (a folded line, which continued the one before it). Other
// bytes stay as they are: the server judges the lines it is handed.
bool NormalHeaderLine(const std::string& line, std::string& normal) {
    size_t colon = line.find(':');
    if (colon == std::string::npos || line[0] == ' ' || line[0] == '\t') return false;
    std::string name = TrimBlanks(line.substr(0, colon));
    if (name.empty()) return false;
    normal = name + ": " + TrimBlanks(line.substr(colon + 1));
    return true;
}

}  // namespace

void AddReplyOutput(FCGI_Reply& reply, const char* bytes, size_t n) {
    if (reply.headerFound) {
        reply.body.Append(bytes, n);
        return;
    }
    if (reply.headerTooLong) return;
    reply.pending.Append(bytes, n);
    size_t lineEnd = 0, bodyStart = 0;
    HeaderEnd end = FindHeaderEnd(reply, lineEnd, bodyStart);
    // The limit holds however the output was cut into records: a header end
    // past it counts as none.
    if (end == HeaderEnd::Found && bodyStart <= HeaderBlockLimit) {
        SplitHeaderFromBody(reply, lineEnd, bodyStart);
    } else if (end == HeaderEnd::Found || reply.pending.Length() > HeaderBlockLimit) {
        reply.headerTooLong = true;
        reply.pending.Clear();
    }
}

void AddReplyError(FCGI_Reply& reply, const char* bytes, size_t n) {
    size_t room = ErrorTextLimit - reply.error.Length();
    if (n > room) reply.errorCut = true;
    std::string text(bytes, std::min(n, room));
    std::replace_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n' || c == '\0'; }, ' ');
    reply.error.Append(text);
}

std::string ClientHeaderBlock(const std::string& applicationHeader, uint64_t contentLength) {
    std::string block;
    for (const Text& line : ProgramHeaderLines(applicationHeader)) {
        std::string normal;
        if (NormalHeaderLine(line, normal) && ToLowerText(normal.substr(0, normal.find(':'))) != "content-length")
            block += normal + "\r\n";
    }
    return block + "Content-Length: " + std::to_string(contentLength);
}
