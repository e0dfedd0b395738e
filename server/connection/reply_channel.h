// What a reply needs from the connection it goes to. EngineReplyChannel
// implements it over the engine and the connection's record; tests use fakes.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "http/header_set.h"

class ReplyChannel {
public:
    virtual ~ReplyChannel() = default;

    // The status line and header block of the response (the response header
    // builder, which also completes the response's fixed slots).
    virtual Bytes BuildHeaders(HeaderSet& response) = 0;
    // Hands bytes to the engine for the connection; false when it refuses.
    virtual bool Send(const char* data, size_t length) = 0;
    // Whether another piece may go now: the bytes that the connection has
    // been handed and the socket has not yet taken stay below a small bound.
    virtual bool HasRoom() = 0;
    // Answers the request with the 500 page and the detail text.
    virtual void SendErrorPage500(const Text& detail) = 0;
    // A whole-file body is about to go out (the context's state becomes
    // "sending" and its expected length the size), and how far it has got.
    virtual void BodyStarted(int64_t size) = 0;
    virtual void BodyProgress(int64_t sent) = 0;
};

inline bool SendAll(ReplyChannel& channel, const Bytes& bytes) { return channel.Send(bytes.data(), bytes.size()); }
