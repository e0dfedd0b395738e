// A reply that waits on its connection for room. A reply hands its body to
// the engine only while the bytes that the socket has not yet taken stay
// below a small bound; then it waits on the connection's record, and the
// engine's send reports go on with it, on whichever worker thread reports
// them, once the socket has taken enough. No thread waits for the client.
#pragma once
#include <cstdint>
#include <memory>

#include "engine/engine_types.h"

struct ConnectionContext;

// The most that a connection may have been handed and its socket not yet
// taken before a reply waits for room.
constexpr int64_t kReplyQueueBound = 1048576;
// A waiting reply goes on once its socket holds no more than this: it then
// hands over large batches, not a piece after each of the engine's send
// reports.
constexpr int64_t kReplyResumeMark = kReplyQueueBound / 2;

class WaitingReply {
public:
    virtual ~WaitingReply() = default;
    // Hands over more of the reply while there is room. True when it must
    // wait again; false once the reply is over and its end is done (the
    // request reset, the connection kept or closed).
    virtual bool Continue() = 0;
};

// Counts bytes handed to the engine for the connection, and bytes that the
// socket has taken of them (the engine's send reports).
void CountHandedBytes(ConnectionContext& context, int64_t bytes);
void CountTakenBytes(ConnectionContext& context, int64_t bytes);
// True while the bytes handed and not yet taken stay below the bound.
bool HasRoom(const ConnectionContext& context);
// How many more bytes may be handed before the bound is reached; 0 or less
// when there is no room.
int64_t ReplyRoom(const ConnectionContext& context);
// True once a waiting reply may go on: the bytes not yet taken are down to
// the resume mark.
bool HasRoomToResume(const ConnectionContext& context);

// Leaves a reply waiting on the record, and takes the waiting reply back;
// both under the record's lock.
void LeaveReplyLocked(ConnectionContext& context, std::unique_ptr<WaitingReply> reply);
std::unique_ptr<WaitingReply> TakeReplyLocked(ConnectionContext& context);

// The first wait of a reply: the reply waits on the connection's record, and
// the stall sweep watches the connection. Called by the thread that answers
// the connection's request.
void ParkReply(ConnectionId id, ConnectionContext& context, std::unique_ptr<WaitingReply> reply);
bool HasWaitingReply(ConnectionContext& context);
// Counts the bytes that the socket took. When a reply waits and may now go on,
// and no thread frames or answers the connection, hands the reply to the
// caller, which then holds the connection's road and goes on with it. The
// record's lock is taken only while a reply waits: a reply that is about to
// wait looks at the count itself, under the lock, before its thread gives the
// road up.
std::unique_ptr<WaitingReply> TakeReplyWithRoom(ConnectionContext& context, int64_t takenBytes);

// The end of a reply that closes its connection: nothing more goes out on it,
// and the engine closes it once the socket has taken every byte handed for it
// (a forced close drops what the engine still holds). The stall sweep
// watches it meanwhile.
void CloseWhenSent(ConnectionId id);
// After a send report: closes the connection when it waits for its last
// bytes to be taken and they now are (a lingering close when the client may
// still be sending).
void CloseIfAllSent(ConnectionId id, ConnectionContext& context);
