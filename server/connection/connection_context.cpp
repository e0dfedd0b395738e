/*
 * Builds and tears down a connection's record and moves its request fields through one request:
 * StoreRequestHeader starts it, StoreMemoryBody takes each body piece, and ClearRequest returns
 * the record to idle. IsOverLocked reads the close flags without locking, while ConnectionOver and
 * the client-address texts take the record's lock for that read.
 */
#include "connection/connection_context.h"

#include <algorithm>

#include "connection/request.h"
#include "process/access_log.h"

// The lock lives exactly as long as the record, which is why the record cannot be copied.
ConnectionContext::ConnectionContext() { InitializeCriticalSection(&lock); }

ConnectionContext::~ConnectionContext() { DeleteCriticalSection(&lock); }

bool IsOverLocked(const ConnectionContext& context) { return context.closing || context.closed; }

bool ConnectionOver(ConnectionContext& context) {
    RecordLock hold(context);
    return IsOverLocked(context);
}

Text ClientIpText(ConnectionContext& context) { return ConnectionOver(context) ? kGoneClientIp : context.remoteIp; }

Text ClientPortText(ConnectionContext& context) {
    return ConnectionOver(context) ? kGoneClientPort : context.remotePort;
}

void StoreRequestHeader(ConnectionContext& context, const FrameStep& header) {
    context.state = StateReceiving;
    context.requestBuffer = header.bytes;
    context.requestLength = static_cast<int32_t>(header.bytes.size());
    context.expectedLength = header.contentLength;
    context.receivedLength = 0;
    // large is judged for every method, but only a POST goes to a file. A large GET stays in
    // memory with nothing reserved, and StoreMemoryBody then keeps none of it because
    // expectedLength exceeds PostDataThreshold.
    bool large = header.contentLength > PostDataThreshold;
    context.bodyKind = header.isPost && large ? BodyInFile : BodyInMemory;
    context.requestBody.clear();
    if (!large) context.requestBody.reserve(static_cast<size_t>(header.contentLength));
}

void StoreMemoryBody(ConnectionContext& context, const Bytes& bytes) {
    if (context.bodyKind == BodyInMemory && context.expectedLength <= PostDataThreshold) {
        // Example: expectedLength 10, 8 bytes kept, a 5-byte piece arrives: room is 2, so 2 bytes
        // are kept, while receivedLength grows by all 5.
        int64_t room = context.expectedLength - static_cast<int64_t>(context.requestBody.size());
        int64_t kept = std::max<int64_t>(0, std::min<int64_t>(room, static_cast<int64_t>(bytes.size())));
        context.requestBody.append(bytes, 0, static_cast<size_t>(kept));
    }
    context.receivedLength += static_cast<int64_t>(bytes.size());
}

void ClearRequest(ConnectionContext& context) {
    context.requestComplete = 0;
    context.state = StateIdle;
    context.requestBody.clear();
    context.spoolFile = nullptr;
    context.bodyKind = BodyInMemory;
    context.requestBuffer.clear();
    context.requestLength = 0;
    context.receivedLength = 0;
    context.expectedLength = 0;
    context.spoolFailed = false;
    context.bodyUnread = false;
    context.routedRequest.reset();
    EndFramedRequest(context.framer);
}
