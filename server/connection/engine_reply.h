// The output end of the request road over the engine: sending bytes and
// finished replies (the interim "100 Continue" among them), and the reply
// channel that the static file sender and the directory listing write
// through.
#pragma once
#include <cstdint>

#include "common/text.h"
#include "connection/connection_context.h"
#include "connection/reply_channel.h"
#include "connection/server_reply.h"
#include "engine/engine_types.h"
#include "http/header_set.h"

// Hands the bytes to the engine for the connection. False when the engine
// refuses them or the connection is already closed. An empty array is sent
// as nothing and succeeds.
bool SendBytes(ConnectionId id, const Bytes& bytes);
bool SendData(ConnectionId id, const char* data, size_t length);

// The interim reply's header block, as the response header builder writes
// it for status "100 Continue".
Bytes ContinueReply();
// Sends the interim reply; the engine's result is not looked at.
void SendContinue(ConnectionId id);

// Sends a reply that the server built itself, writes its access-log line,
// and closes the connection when the reply says so.
void SendServerReply(ConnectionId id, const ServerReply& reply);

// Writes one reply to the request (its parsed headers, and the response
// under construction) to the connection through the engine.
class EngineReplyChannel : public ReplyChannel {
public:
    EngineReplyChannel(ConnectionId id, ConnectionContext& context, const HeaderSet& request, HeaderSet& response)
        : id_(id), context_(context), request_(request), response_(response) {}

    Bytes BuildHeaders(HeaderSet& response) override;
    bool Send(const char* data, size_t length) override;
    bool HasRoom() override;
    void SendErrorPage500(const Text& detail) override;
    void BodyStarted(int64_t size) override;
    void BodyProgress(int64_t sent) override;

private:
    ConnectionId id_;
    ConnectionContext& context_;
    const HeaderSet& request_;
    HeaderSet& response_;
};
