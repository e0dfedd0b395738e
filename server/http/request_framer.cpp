#include "http/request_framer.h"

#include <algorithm>

#include "http/header_lines.h"
#include "http/request_parser.h"

namespace {

const char kHeaderEnd[] = "\r\n\r\n";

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

// A body coding that this server does not read would leave the body's bytes
// to be taken for the next request.
bool HasTransferEncoding(const Bytes& headerBlock) {
    for (const Text& line : HeaderLines(headerBlock)) {
        Text name = FramingName(line);
        if (name.substr(0, name.find_last_not_of(" \t") + 1) == "transfer-encoding") return true;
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

FrameStep StartRequest(RequestFramer& framer) {
    if (framer.pending.empty()) return FrameStep();
    MethodMatch method = MatchMethod(framer.pending);
    if (method == kMethodUnknown) return Stop(framer, kFrameDisconnect);
    if (method == kMethodPartial) return FrameStep();
    size_t headerEnd = FindHeaderEnd(framer);
    if (headerEnd == Bytes::npos) {
        if (framer.pending.size() >= kMaxHeaderBlock) return Stop(framer, kFrameError, 400);
        if (method != kMethodPost || framer.continueSent) return FrameStep();
        framer.continueSent = true;
        FrameStep step;
        step.kind = kFrameSendContinue;
        return step;
    }
    FrameStep step;
    step.kind = kFrameHeader;
    step.bytes = framer.pending.substr(0, headerEnd);
    ContentLength length = ReadContentLength(step.bytes);
    if (length.kind == ContentLengthKind::kInvalid || HasTransferEncoding(step.bytes))
        return Stop(framer, kFrameError, 400);
    step.contentLength = length.value;
    step.isPost = method == kMethodPost;
    framer.pending.erase(0, headerEnd);
    step.bodyInHand = static_cast<int64_t>(framer.pending.size()) >= step.contentLength;
    framer.headerSearchedTo = 0;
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
