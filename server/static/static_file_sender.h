// Sends an open file as the reply to a GET or HEAD request: the whole file
// (200), one byte range (206), or the refusal of a range (416). A body goes
// out piece by piece while the channel has room; when it has none, the rest
// of the body waits in a PendingBody until the caller goes on with it.
#pragma once
#include <cstdint>
#include <memory>

#include "common/file_object.h"
#include "config/settings.h"
#include "connection/reply_channel.h"
#include "http/byte_range.h"
#include "http/header_set.h"

struct SendLimits {
    int64_t piece = 10240;      // bytes handed to the engine at a time
    int64_t view = 16777216;    // bytes per mapped view
};

// From the Buffer and FileMapping settings; a Buffer of 0 or below gives the
// default piece.
SendLimits SendLimitsFrom(const ServerSettings& settings);

// How far the reply got: its body waits for room, or the reply is over and
// ends with a keep-alive test, or with a close because the client did not
// get the whole reply.
enum class ReplyEnd { kWaitForRoom, kResponseTest, kRequestTest, kClose };

// The rest of a reply's body while it waits for room: where its bytes come
// from (mapped views of the whole file, plain reads of a range, or memory)
// and how far it got. It owns the file it reads and closes it when the body
// ends or is dropped.
class PendingBody {
public:
    enum class Source { kNone, kViews, kReads, kMemory };

    PendingBody() = default;
    PendingBody(const PendingBody&) = delete;
    PendingBody& operator=(const PendingBody&) = delete;
    ~PendingBody() { Close(); }
    // Closes the file (and its view) and empties the body.
    void Close();

    Source source = Source::kNone;
    SendLimits limits;
    FileObject file;                       // kViews, kReads
    std::shared_ptr<const Bytes> memory;   // kMemory
    int64_t offset = 0;                    // kViews, kMemory: the next byte to send
    int64_t left = 0;                      // bytes still to send
    int64_t viewLeft = 0;                  // kViews: bytes left in the mapped view, 0 when none is mapped
    bool progress = false;                 // a whole body: its running count is reported
    int64_t sent = 0;                      // body bytes handed over
};

// The response already holds its status, validators and encoding; the file
// is the one to send (the requested file or its compressed copy), open for
// reading. Sets the length and range headers, sends the header block and as
// much of the body as there is room for. A reply with a body takes the file
// over (the caller's object is left closed) and closes it when the body
// ends; otherwise the caller closes the file.
ReplyEnd SendStaticFile(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, FileObject& file,
                        ReplyChannel& channel, const SendLimits& limits, PendingBody& body);

// The same reply from a file's bytes already in memory (a file that could
// be read needs no mapping test).
ReplyEnd SendStaticBytes(const HeaderSet& request, HeaderSet& response, const RangeSpec& range,
                         const std::shared_ptr<const Bytes>& content, ReplyChannel& channel, const SendLimits& limits,
                         PendingBody& body);

// Goes on with a body that waited for room: kWaitForRoom again, kResponseTest
// once it is all handed over, kClose when the connection refused a piece or
// the file could not be read.
ReplyEnd ContinueBody(PendingBody& body, ReplyChannel& channel);
