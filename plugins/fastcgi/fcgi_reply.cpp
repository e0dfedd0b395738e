#include "fcgi_reply.h"

#include <algorithm>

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

std::string LowerAscii(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

std::string TrimBlanks(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return std::string();
    size_t last = text.find_last_not_of(" \t");
    return text.substr(first, last - first + 1);
}

// "Name: value" from a header line of the application, whose name may be
// followed by blanks and whose value may follow the colon without a blank. A
// line without a colon gives nothing; a stray CR inside becomes a blank.
bool NormalHeaderLine(std::string line, std::string& normal) {
    std::replace(line.begin(), line.end(), '\r', ' ');
    size_t colon = line.find(':');
    if (colon == std::string::npos) return false;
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

std::string ClientHeaderBlock(const std::string& applicationHeader, size_t bodyLength) {
    std::string block;
    size_t start = 0;
    while (start < applicationHeader.size()) {
        size_t end = applicationHeader.find('\n', start);
        if (end == std::string::npos) end = applicationHeader.size();
        std::string line = applicationHeader.substr(start, end - start);
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::string normal;
        if (NormalHeaderLine(line, normal) && LowerAscii(normal.substr(0, normal.find(':'))) != "content-length")
            block += normal + "\r\n";
        start = end + 1;
    }
    return block + "Content-Length: " + std::to_string(bodyLength);
}
