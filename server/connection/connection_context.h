// The server's record of one connection, attached to the engine's connection
// as its extra value from accept to close, and freed when its last holder
// lets it go: the connection itself until its close, and each thread that
// works on it meanwhile. Every field is read and written under the record's
// own lock, except the atomic counts.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <memory>

#include "common/text.h"
#include "http/request_framer.h"
#include "plugin-api/varne_plugin.h"  // PostDataThreshold: a longer body is spooled to a file
#include "connection/lingering_close.h"
#include "connection/waiting_reply.h"

struct Request;

enum RequestState : int32_t {
    StateIdle = 0,       // no request in progress
    StateReceiving = 1,  // a request is being gathered
    StateSending = 2,    // a file is being sent
    StateRouted = 3,     // the router has taken the request
};

enum BodyKind : int32_t {
    BodyInMemory = 0,
    BodyInFile = 1,
};

struct ConnectionContext {
    ConnectionContext();
    ~ConnectionContext();
    ConnectionContext(const ConnectionContext&) = delete;
    ConnectionContext& operator=(const ConnectionContext&) = delete;

    int32_t state = StateIdle;
    CRITICAL_SECTION lock;
    int32_t requestLength = 0;      // bytes in requestBuffer
    Bytes requestBuffer;            // the request's header block, CR LF CR LF included
    int32_t requestComplete = 0;    // 1 from the hand-over to the handler until the reset
    int64_t expectedLength = 0;     // Content-Length; while a file is sent, its size
    int64_t receivedLength = 0;     // body bytes received; while a file is sent, the position reached
    Bytes requestBody;              // BodyInMemory: the body, at most PostDataThreshold bytes
    HANDLE spoolFile = nullptr;     // BodyInFile: the open spool file, when there is one
    int32_t bodyKind = BodyInMemory;
    int64_t spoolNumber = 0;        // names this record's spool files; no two live records share one
    bool spoolFailed = false;       // a spool file could not be created, written or completed
    bool bodyUnread = false;        // the request is answered without reading its body: the reply closes
    std::unique_ptr<Request> routedRequest;  // a request routed at its header block, kept until its body is in
    RequestFramer framer;           // bytes received and not yet framed, and where framing stands
    Text remoteIp;                  // the client's dotted address and port, as at accept
    Text remotePort;
    SOCKET socket = INVALID_SOCKET; // the connection's socket, open until the close callback has run
    bool closing = false;           // a disconnect has been asked for: nothing more goes out
    bool closed = false;            // the engine has closed the connection
    bool lingering = false;         // the reply went out and the sending side is shut down
    LingerWatch linger;             // what the client sent since

    std::atomic<int32_t> holders{1};           // the connection until its close, and each thread working on it
    std::atomic<int64_t> handedBytes{0};       // bytes handed to the engine for the connection
    std::atomic<int64_t> takenBytes{0};        // of those, bytes that the socket has taken
    bool roadBusy = false;                     // a thread frames or answers the connection's requests
    std::unique_ptr<WaitingReply> waitingReply;  // the reply that waits for room, when one does
    std::atomic<bool> replyWaits{false};       // waitingReply is set: read by send reports without the lock
    std::atomic<bool> closeWhenSent{false};    // closing: the engine closes once the socket took every byte
    uint64_t segmentsReceived = 0;             // received segments, and how many of them framing has seen
    uint64_t segmentsFramed = 0;
    bool stallWatched = false;                 // the stall sweep looks at the connection
    int64_t stallTaken = 0;                    // the taken bytes when the sweep last saw them change
    uint64_t stallSince = 0;                   // and when that was (milliseconds)
};

// Holds a record's lock for the life of the object.
class RecordLock {
public:
    explicit RecordLock(ConnectionContext& context) : lock_(&context.lock) { EnterCriticalSection(lock_); }
    ~RecordLock() { LeaveCriticalSection(lock_); }
    RecordLock(const RecordLock&) = delete;
    RecordLock& operator=(const RecordLock&) = delete;

private:
    CRITICAL_SECTION* lock_;
};

// True when the engine has closed the connection or a forced disconnect is
// under way: nothing more goes out on it. The caller holds the record's lock,
// or ConnectionOver takes it.
bool IsOverLocked(const ConnectionContext& context);
bool ConnectionOver(ConnectionContext& context);
// The client's address and port for a page or a log line: 16 blanks and "0"
// once the connection is closed or closing.
Text ClientIpText(ConnectionContext& context);
Text ClientPortText(ConnectionContext& context);

// Takes a header step of the framer: stores the header block, the body's
// length and kind (a file only for a POST body above PostDataThreshold; the
// body of a GET or HEAD is counted and, when larger, not kept); the request
// is then being received.
void StoreRequestHeader(ConnectionContext& context, const FrameStep& header);
// Takes a body step: counts the bytes and keeps them when the body stays in
// memory (never more than expectedLength). A spooled body's bytes are the
// caller's to write.
void StoreMemoryBody(ConnectionContext& context, const Bytes& bytes);
// The request fields back to an idle record, and the framer ready for the
// next request (the caller closes and deletes a spool file first). The lock,
// the framer's kept bytes, the spool number and the connection's own flags
// stay.
void ClearRequest(ConnectionContext& context);
