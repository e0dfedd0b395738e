#include "http/request_framer.h"

#include <algorithm>

#include "http/header_lines.h"
#include "http/request_parser.h"

namespace {

const char kHeaderEnd[] = "\r\n\r\n";
const char kLineEnd[] = "\r\n";

enum MethodMatch { kMethodUnknown, kMethodPartial, kMethodGetOrHead, kMethodPost };

// The method is told from the first four bytes, exactly and with case.
MethodMatch MatchMethod(const Bytes& bytes) {
    size_t n = std::min<size_t>(bytes.size(), 4);
    bool partial = false;
    for (const char* method : {"GET ", "HEAD", "POST"}) {
        if (bytes.compare(0, n, method, n) != 0) continue;
        if (n < 4) partial = true;
        else return method[0] == 'P' ? kMethodPost : kMethodGetOrHead;
    }
    return partial ? kMethodPartial : kMethodUnknown;
}

// A header line that is refused with the 400 page: a line folded onto the
// one before (it starts with a blank or tab); a line without a colon, or
// whose name is no token (a blank or another separator before its colon,
// an empty name): a front end may read such a line, a Content-Length among
// them, where this server would skip it, and the two would disagree on
// where the request ends; a body coding that this server does not read (the
// body's bytes would be taken for the next request); a second Host line
// (which one would pick the site?).
bool IsRefusedLine(const Text& line, int& hostLines) {
    const size_t colon = line.find(':');
    if (colon == Text::npos || !IsToken(line.substr(0, colon))) return true;
    const Text name = FramingName(line);
    return name == "transfer-encoding" || (name == "host" && ++hostLines > 1);
}

// Checks the header lines that have come whole, ending before `to`, since
// the last look: a refused line is answered as soon as it has arrived, also
// in a block that never ends.
bool HasRefusedLine(RequestFramer& framer, size_t to) {
    const Bytes& bytes = framer.pending;
    size_t at = framer.linesCheckedTo;
    if (at == 0) {
        const size_t requestLineEnd = bytes.find(kLineEnd);
        if (requestLineEnd == Bytes::npos || requestLineEnd + 2 > to) return false;
        at = requestLineEnd + 2;
    }
    for (size_t end = bytes.find(kLineEnd, at); end != Bytes::npos && end + 2 <= to && end != at;
         end = bytes.find(kLineEnd, at)) {
        if (IsRefusedLine(bytes.substr(at, end - at), framer.hostLines)) return true;
        at = end + 2;
    }
    framer.linesCheckedTo = at;
    return false;
}

// True when the client may get "100 Continue": its request line names
// HTTP/1.1 or a later version. An HTTP/1.0 client would take the interim
// reply for the answer.
bool TakesInterimReply(const Bytes& bytes) {
    const Text line = bytes.substr(0, bytes.find(kLineEnd));
    const Text version = line.substr(line.rfind(' ') + 1);
    return IsHttpVersion(version) && version >= "HTTP/1.1";
}

// A NUL, an LF without its CR, or a CR followed by anything but LF, in the
// header bytes from `from` up to `to`: the block is refused as soon as such
// a byte arrives, without waiting for its end.
bool HasRefusedByte(const Bytes& bytes, size_t from, size_t to) {
    for (size_t i = from; i < to; ++i) {
        const char c = bytes[i];
        if (c == '\0') return true;
        if (c == '\n' && (i == 0 || bytes[i - 1] != '\r')) return true;
        if (c == '\r' && i + 1 < bytes.size() && bytes[i + 1] != '\n') return true;
    }
    return false;
}

FrameStep Stop(RequestFramer& framer, FrameStepKind kind, int errorStatus = 0) {
    FrameStep step;
    step.kind = kind;
    step.errorStatus = errorStatus;
    step.isHead = IsHeadRequest(framer.pending);
    framer.phase = kFramerClosed;
    framer.pending.clear();
    return step;
}

// Where the header block ends (just after its CR LF CR LF), or npos.
size_t FindHeaderEnd(RequestFramer& framer) {
    size_t limit = std::min(framer.pending.size(), kMaxHeaderBlock);
    size_t from = framer.headerSearchedTo > 3 ? framer.headerSearchedTo - 3 : 0;
    size_t at = framer.pending.find(kHeaderEnd, from);
    if (at != Bytes::npos && at + 4 <= limit) return at + 4;
    framer.headerSearchedTo = limit;
    return Bytes::npos;
}

// The header block has not ended yet: a POST of HTTP/1.1 gets "100
// Continue" once its request line is in.
FrameStep AwaitHeaderEnd(RequestFramer& framer, MethodMatch method) {
    if (framer.pending.size() >= kMaxHeaderBlock) return Stop(framer, kFrameError, 400);
    if (method != kMethodPost || framer.continueSent || framer.linesCheckedTo == 0) return FrameStep();
    framer.continueSent = true;
    FrameStep step;
    if (TakesInterimReply(framer.pending)) step.kind = kFrameSendContinue;
    return step;
}

FrameStep StartRequest(RequestFramer& framer) {
    if (framer.pending.empty()) return FrameStep();
    MethodMatch method = MatchMethod(framer.pending);
    if (method == kMethodUnknown) return Stop(framer, kFrameDisconnect);
    if (method == kMethodPartial) return FrameStep();
    const size_t checkedTo = framer.headerSearchedTo;
    size_t headerEnd = FindHeaderEnd(framer);
    const size_t received = std::min(framer.pending.size(), kMaxHeaderBlock);
    const size_t checkFrom = checkedTo > 0 ? checkedTo - 1 : 0;
    const size_t checkTo = headerEnd == Bytes::npos ? received : headerEnd;
    if (HasRefusedByte(framer.pending, checkFrom, checkTo) || HasRefusedLine(framer, checkTo))
        return Stop(framer, kFrameError, 400);
    if (headerEnd == Bytes::npos) return AwaitHeaderEnd(framer, method);
    FrameStep step;
    step.kind = kFrameHeader;
    step.bytes = framer.pending.substr(0, headerEnd);
    ContentLength length = ReadContentLength(step.bytes);
    if (length.kind == ContentLengthKind::kInvalid) return Stop(framer, kFrameError, 400);
    step.contentLength = length.value;
    step.isPost = method == kMethodPost;
    framer.pending.erase(0, headerEnd);
    step.bodyInHand = static_cast<int64_t>(framer.pending.size()) >= step.contentLength;
    framer.headerSearchedTo = 0;
    framer.linesCheckedTo = 0;
    framer.hostLines = 0;
    framer.continueSent = false;
    framer.isPost = step.isPost;
    framer.contentLength = step.contentLength;
    framer.bodyRemaining = step.contentLength;
    framer.phase = kFramerBody;
    return step;
}

FrameStep TakeBody(RequestFramer& framer) {
    FrameStep step;
    if (framer.bodyRemaining == 0) {
        framer.phase = kFramerAnswering;
        step.kind = kFrameComplete;
        step.isPost = framer.isPost;
        step.contentLength = framer.contentLength;
        return step;
    }
    if (framer.pending.empty()) return step;
    size_t n = static_cast<size_t>(std::min<int64_t>(framer.bodyRemaining, framer.pending.size()));
    step.kind = kFrameBody;
    step.bytes = framer.pending.substr(0, n);
    framer.pending.erase(0, n);
    framer.bodyRemaining -= static_cast<int64_t>(n);
    return step;
}

}  // namespace

bool IsHeadRequest(const Bytes& bytes) { return bytes.compare(0, 5, "HEAD ") == 0; }

void AppendReceived(RequestFramer& framer, const char* data, size_t length) {
    if (framer.phase == kFramerClosed || length == 0) return;
    framer.pending.append(data, length);
}

FrameStep NextFrameStep(RequestFramer& framer) {
    switch (framer.phase) {
        case kFramerStart: return StartRequest(framer);
        case kFramerBody: return TakeBody(framer);
        case kFramerAnswering:
            if (framer.pending.size() > kMaxPendingWhileAnswering) return Stop(framer, kFrameDisconnect);
            return FrameStep();
        case kFramerClosed: return FrameStep();
    }
    return FrameStep();
}

void CloseFramer(RequestFramer& framer) { Stop(framer, kFrameDisconnect); }

void EndFramedRequest(RequestFramer& framer) {
    if (framer.phase != kFramerClosed) framer.phase = kFramerStart;
    framer.isPost = false;
    framer.contentLength = 0;
    framer.bodyRemaining = 0;
}

bool HasPendingBytes(const RequestFramer& framer) {
    return framer.phase != kFramerClosed && !framer.pending.empty();
}
