// Request framing: turns the bytes that a connection receives into requests.
//
// The receive callback appends each segment with AppendReceived and then takes
// steps with NextFrameStep until it gets kFrameNeedMore. A request goes
// header (kFrameHeader), body pieces (kFrameBody), complete (kFrameComplete);
// after kFrameComplete the framer waits, keeping whatever arrives, until the
// reset of the request calls EndFramedRequest. Bytes after the end of one
// request are the start of the next.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/text.h"

// The largest header block, its closing CR LF CR LF included.
const size_t kMaxHeaderBlock = 16384;
// What a connection may send ahead while its request is being answered.
const size_t kMaxPendingWhileAnswering = 65536;

enum FrameStepKind {
    kFrameNeedMore,      // wait for the next segment
    kFrameSendContinue,  // an HTTP/1.1 POST whose header block has not ended: send "100 Continue" (once)
    kFrameHeader,        // the header block is complete
    kFrameBody,          // body bytes of the request, in order
    kFrameComplete,      // the request is complete: hand it to its handler
    kFrameError,         // answer with the error page of errorStatus, then close
    kFrameDisconnect,    // close at once, without a reply (not GET, HEAD or POST)
};

struct FrameStep {
    FrameStepKind kind = kFrameNeedMore;
    Bytes bytes;                // kFrameHeader: the header block with its CR LF CR LF; kFrameBody: the bytes
    bool isPost = false;        // kFrameHeader, kFrameComplete: a POST, else GET or HEAD
    int64_t contentLength = 0;  // kFrameHeader, kFrameComplete: the body's length
    int errorStatus = 0;        // kFrameError: 400
    bool bodyInHand = false;    // kFrameHeader: the whole body has arrived with the header block
    bool isHead = false;        // kFrameError: the request is a HEAD (its error page carries no body)
};

enum FramerPhase {
    kFramerStart,      // the next bytes begin a request
    kFramerBody,       // taking body bytes
    kFramerAnswering,  // the request is complete and not yet ended
    kFramerClosed,     // an error or disconnect was given: nothing more is framed
};

struct RequestFramer {
    FramerPhase phase = kFramerStart;
    Bytes pending;                 // received and not yet handed out
    size_t headerSearchedTo = 0;   // pending bytes already searched for the header end
    size_t linesCheckedTo = 0;     // where the next header line to check starts (0: the request line has not ended)
    int hostLines = 0;             // Host lines among the header lines checked
    bool continueSent = false;
    bool isPost = false;
    int64_t contentLength = 0;
    int64_t bodyRemaining = 0;
};

// A request whose method word is exactly "HEAD" (its reply carries no body).
bool IsHeadRequest(const Bytes& bytes);

void AppendReceived(RequestFramer& framer, const char* data, size_t length);
FrameStep NextFrameStep(RequestFramer& framer);
// Nothing more is framed on the connection.
void CloseFramer(RequestFramer& framer);
// The request is answered: the next one may be framed (from bytes already
// kept, when there are any).
void EndFramedRequest(RequestFramer& framer);
// True while bytes are kept that NextFrameStep has not looked at.
bool HasPendingBytes(const RequestFramer& framer);
