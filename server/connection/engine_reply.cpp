/*
 * Every byte sent on a connection goes through SendData, which refuses closed connections and
 * counts what the engine accepted. SendServerReply and the reply channel build on it, and the
 * channel also records a file's size and progress in the record.
 */
#include "connection/engine_reply.h"

#include <climits>
#include <string>

#include "config/config_tables.h"
#include "connection/connection_registry.h"
#include "connection/engine_calls.h"
#include "connection/error_pages.h"
#include "http/response_headers.h"
#include "process/access_log.h"
#include "process/globals.h"

bool SendData(ConnectionId id, const char* data, size_t length) {
    ConnectionContext* context = ContextOf(id);
    // The closed and size checks come before the empty case, so even an empty send on a closed
    // connection fails. A connection without a record is still sent to, just not counted.
    if ((context != nullptr && ConnectionOver(*context)) || length > static_cast<size_t>(INT_MAX)) return false;
    if (length == 0) return true;
    if (!g_engine.send(g_server, id, reinterpret_cast<const BYTE*>(data), static_cast<int>(length))) return false;
    if (context != nullptr) CountHandedBytes(*context, static_cast<int64_t>(length));
    return true;
}

bool SendBytes(ConnectionId id, const Bytes& bytes) { return SendData(id, bytes.data(), bytes.size()); }

Bytes ContinueReply() {
    HeaderSet response;
    response.status = "100 Continue";
    return BuildResponseHeaders(response, g_mimeTypes);
}

void SendContinue(ConnectionId id) { SendBytes(id, ContinueReply()); }

void SendServerReply(ConnectionId id, const ServerReply& reply) {
    SendBytes(id, reply.bytes);
    if (reply.writeLogLine) AppendAccessLog(reply.accessLogText);
    // The send's result is not looked at: the close is asked for even when the bytes were refused.
    if (reply.closeConnection) CloseWhenSent(id);
}

Bytes EngineReplyChannel::BuildHeaders(HeaderSet& response) { return BuildResponseHeaders(response, g_mimeTypes); }

bool EngineReplyChannel::Send(const char* data, size_t length) { return SendData(id_, data, length); }

// The scope qualifier calls the free HasRoom on the record; without it, the name would find this
// member.
bool EngineReplyChannel::HasRoom() { return ::HasRoom(context_); }

void EngineReplyChannel::SendErrorPage500(const Text& detail) {
    SendServerReply(id_, ErrorPage500(request_, response_, g_settings, ClientIpText(context_), ClientPortText(context_),
                                      detail));
}

void EngineReplyChannel::BodyStarted(int64_t size) {
    RecordLock hold(context_);
    context_.state = StateSending;
    context_.expectedLength = size;
}

void EngineReplyChannel::BodyProgress(int64_t sent) {
    RecordLock hold(context_);
    context_.receivedLength = sent;
}
