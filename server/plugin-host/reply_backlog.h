// The part of a plug-in's reply that its connection has no room for yet.
// A plug-in hands its reply over in calls that must not wait for the client,
// and the engine must not hold more than the reply bound for one connection:
// what does not fit waits, in order, in a temporary file of the program's
// WebTemp folder (gone when closed), and goes out piece by piece as the
// socket takes what the engine already holds.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/text.h"
#include "connection/waiting_reply.h"
#include "engine/engine_types.h"

struct ConnectionContext;

class ReplyBacklog {
public:
    // A new, empty backlog in the file at the path; null when it cannot be created.
    static std::unique_ptr<ReplyBacklog> Create(const Text& path);
    ~ReplyBacklog();
    ReplyBacklog(const ReplyBacklog&) = delete;
    ReplyBacklog& operator=(const ReplyBacklog&) = delete;

    bool HasBytes() const { return readOffset_ < writeOffset_; }
    // Keeps the bytes after those already waiting; false when they cannot
    // all be written.
    bool Append(const char* data, size_t length);
    // The next waiting bytes, at most `most` of them; false when the file
    // cannot be read.
    bool ReadNext(size_t most, Bytes& piece);

private:
    explicit ReplyBacklog(HANDLE file) : file_(file) {}

    HANDLE file_;
    int64_t writeOffset_ = 0;
    int64_t readOffset_ = 0;
};

// Where a connection's backlog file goes.
Text BacklogPath(const ConnectionContext& context);

enum class BacklogSend {
    kDrained,  // nothing waits any more
    kNoRoom,   // bytes wait for room
    kFailed,   // the file could not be read, or the connection took no more
};

// Hands waiting bytes to the engine while the connection has room.
BacklogSend SendFromBacklog(ConnectionId id, ConnectionContext& context, ReplyBacklog& backlog);

// A plug-in's reply whose request has ended while bytes still wait: they go
// out as the socket takes what it holds; then the connection closes when the
// reply ended it (or when the rest could not be sent).
std::unique_ptr<WaitingReply> MakeBacklogReply(ConnectionId id, ConnectionContext& context,
                                               std::unique_ptr<ReplyBacklog> backlog, bool closeAtEnd);
