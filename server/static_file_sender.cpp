#include "static_file_sender.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "error_log.h"
#include "keep_alive.h"
#include "os_error_detail.h"

namespace {

constexpr uint32_t kThrottleStepMs = 100;
constexpr int64_t kDefaultPiece = 10240;

bool IsHead(const HeaderSet& request) { return request.method == "HEAD"; }

bool SendHeaders(HeaderSet& response, ReplyChannel& channel) { return SendAll(channel, channel.BuildHeaders(response)); }

// The mapping of the whole file proves that it can be read; when it cannot,
// the request gets the 500 page and the error log says why.
void ReportMappingFailure(const HeaderSet& request, ReplyChannel& channel) {
    DWORD code = GetLastError();
    channel.SendErrorPage500("无法创建到文件的映射。\r\n" + OsErrorDetail(code));
    WriteErrorLog("Unable to map file '" + request.fileName + "'. " + SystemErrorText(code));
}

bool CreateReadMapping(FileObject& file) { return file.CreateMapping(PAGE_READONLY, 0, 0, Text()) != nullptr; }

// Whether the wait made before the header block still holds for the first
// piece of the body: the two then leave the engine in one send.
struct SendRoom {
    bool fresh = false;
};

// Waits in short steps while the engine holds a full view's worth of bytes
// for the connection. False when the connection is gone, or when the engine
// has taken nothing for the stall limit (a client that stopped reading).
bool WaitForRoom(ReplyChannel& channel, const SendLimits& limits, SendRoom& room) {
    if (room.fresh) {
        room.fresh = false;
        return true;
    }
    int64_t pending = 0;
    int64_t lowest = INT64_MAX;
    uint32_t stalled = 0;
    for (;;) {
        if (!channel.PendingBytes(pending)) return false;
        if (pending < limits.view) return true;
        if (pending < lowest) {
            lowest = pending;
            stalled = 0;
        } else if (stalled >= limits.stallLimitMs) {
            return false;
        }
        channel.Wait(kThrottleStepMs);
        stalled += kThrottleStepMs;
    }
}

// A range is read with plain reads from the current position.
bool SendReadPieces(FileObject& file, int64_t length, ReplyChannel& channel, const SendLimits& limits,
                    SendRoom& room) {
    while (length > 0) {
        if (!WaitForRoom(channel, limits, room)) return false;
        Bytes piece = file.Read(std::min(limits.piece, length));
        if (piece.empty() || !SendAll(channel, piece)) return false;
        length -= static_cast<int64_t>(piece.size());
    }
    return true;
}

// Sends one mapped view straight from the mapped memory.
bool SendView(FileObject& file, int64_t viewBytes, int64_t& sent, ReplyChannel& channel, const SendLimits& limits,
              SendRoom& room) {
    int64_t left = viewBytes;
    while (left > 0) {
        if (!WaitForRoom(channel, limits, room)) return false;
        int64_t piece = std::min(limits.piece, left);
        if (!channel.Send(file.GetCursor(), static_cast<size_t>(piece))) return false;
        file.AdvanceCursor(piece);
        left -= piece;
        sent += piece;
        channel.BodyProgress(sent);
    }
    return true;
}

// The whole file through consecutive views of at most limits.view bytes.
bool SendMappedViews(FileObject& file, int64_t size, ReplyChannel& channel, const SendLimits& limits,
                     SendRoom& room) {
    int64_t sent = 0;
    while (sent < size) {
        int64_t viewBytes = std::min(limits.view, size - sent);
        const uint64_t offset = static_cast<uint64_t>(sent);
        if (file.MapView(FILE_MAP_READ, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                         static_cast<SIZE_T>(viewBytes)) == nullptr)
            return false;
        bool sentView = SendView(file, viewBytes, sent, channel, limits, room);
        file.UnmapView();
        if (!sentView) return false;
    }
    return true;
}

// The header block of a reply with a body goes out after the wait for room
// of the body's first piece (a query of the pending bytes also flushes what
// is queued), so that the two leave together.
bool SendHeadersWithRoom(HeaderSet& response, ReplyChannel& channel, const SendLimits& limits, SendRoom& room) {
    if (!WaitForRoom(channel, limits, room)) return false;
    room.fresh = true;
    return SendHeaders(response, channel);
}

ReplyEnd SendUnsatisfiable(HeaderSet& response, const ByteRange& range, int64_t size, ReplyChannel& channel) {
    SetRangeHeaders(response, range, size);
    return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
}

ReplyEnd SendRange(const HeaderSet& request, HeaderSet& response, const ByteRange& range, FileObject& file,
                   ReplyChannel& channel, const SendLimits& limits) {
    SetRangeHeaders(response, range, file.GetSize());
    file.Seek(kSeekBegin, range.first);
    if (!CreateReadMapping(file)) {
        ReportMappingFailure(request, channel);
        return ReplyEnd::kResponseTest;
    }
    if (IsHead(request)) return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    return SendReadPieces(file, range.last - range.first + 1, channel, limits, room) ? ReplyEnd::kResponseTest
                                                                                    : ReplyEnd::kClose;
}

// A body of one piece at most is read in one go instead of mapped: the read
// proves as well that the file can be read. A short or failed read leaves the
// reply to the mapping, and to its 500 page when the file cannot be mapped.
bool ReadSmallBody(const HeaderSet& request, FileObject& file, int64_t size, const SendLimits& limits, Bytes& body) {
    if (IsHead(request) || size <= 0 || size > limits.piece) return false;
    file.Seek(kSeekBegin, 0);
    body = file.Read(size);
    return static_cast<int64_t>(body.size()) == size;
}

ReplyEnd SendSmallBody(HeaderSet& response, const Bytes& body, ReplyChannel& channel, const SendLimits& limits) {
    const int64_t size = static_cast<int64_t>(body.size());
    response.contentLength = std::to_string(size);
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    if (!WaitForRoom(channel, limits, room) || !SendAll(channel, body)) return ReplyEnd::kClose;
    channel.BodyProgress(size);
    return ReplyEnd::kResponseTest;
}

ReplyEnd SendWhole(const HeaderSet& request, HeaderSet& response, FileObject& file, ReplyChannel& channel,
                   const SendLimits& limits) {
    const int64_t size = file.GetSize();
    Bytes body;
    if (ReadSmallBody(request, file, size, limits, body)) return SendSmallBody(response, body, channel, limits);
    if (!CreateReadMapping(file)) {
        AnnounceRequestTest(request, response);
        if (size != 0) {
            ReportMappingFailure(request, channel);
            return ReplyEnd::kRequestTest;
        }
        response.contentLength = "0";
        return SendHeaders(response, channel) ? ReplyEnd::kRequestTest : ReplyEnd::kClose;
    }
    response.contentLength = std::to_string(size);
    if (IsHead(request)) {
        AnnounceRequestTest(request, response);
        return SendHeaders(response, channel) ? ReplyEnd::kRequestTest : ReplyEnd::kClose;
    }
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    return SendMappedViews(file, size, channel, limits, room) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
}

}  // namespace

SendLimits SendLimitsFrom(const ServerSettings& settings) {
    SendLimits limits;
    limits.piece = settings.Buffer > 0 ? settings.Buffer : kDefaultPiece;
    limits.view = settings.FileMapping;
    return limits;
}

ReplyEnd SendStaticFile(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, FileObject& file,
                        ReplyChannel& channel, const SendLimits& limits) {
    const int64_t size = file.GetSize();
    RangeSpec asked = IfRangeAllows(request.ifRange, response.etag, response.lastModified) ? range : RangeSpec();
    ByteRange resolved = ResolveRange(asked, size);
    switch (resolved.kind) {
        case RangeKind::kUnsatisfiable: return SendUnsatisfiable(response, resolved, size, channel);
        case RangeKind::kPartial: return SendRange(request, response, resolved, file, channel, limits);
        case RangeKind::kWhole: break;
    }
    return SendWhole(request, response, file, channel, limits);
}
