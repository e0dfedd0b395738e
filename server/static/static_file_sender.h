// Sends an open file as the reply to a GET or HEAD request: the whole file
// (200), one byte range (206), or the refusal of a range (416).
#pragma once
#include <cstdint>

#include "common/file_object.h"
#include "config/settings.h"
#include "connection/reply_channel.h"
#include "http/byte_range.h"
#include "http/header_set.h"

struct SendLimits {
    int64_t piece = 10240;            // bytes handed to the engine at a time
    int64_t view = 16777216;          // bytes per mapped view; also the most the engine may hold unsent
    uint32_t stallLimitMs = 60000;    // how long the engine may hold that much without taking any
};

// From the Buffer and FileMapping settings; a Buffer of 0 or below gives the
// default piece.
SendLimits SendLimitsFrom(const ServerSettings& settings);

// How the reply ends: the keep-alive test to apply, or a close because the
// client did not get the whole reply.
enum class ReplyEnd { kResponseTest, kRequestTest, kClose };

// The response already holds its status, validators and encoding; the file
// is the one to send (the requested file or its compressed copy), open for
// reading. Sets the length and range headers, sends header block and body.
// Closes nothing: the caller closes the file afterwards.
ReplyEnd SendStaticFile(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, FileObject& file,
                        ReplyChannel& channel, const SendLimits& limits);

// The same reply from a file's bytes already in memory (a file that could
// be read needs no mapping test).
ReplyEnd SendStaticBytes(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, const Bytes& content,
                         ReplyChannel& channel, const SendLimits& limits);
