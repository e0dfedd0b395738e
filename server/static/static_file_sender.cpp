#include "static/static_file_sender.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "http/keep_alive.h"
#include "process/error_log.h"
#include "process/os_error_detail.h"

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

// The most the engine can hold unsent for the connection: the last answer of
// the pending-bytes query plus every byte handed over since (negative until
// the first answer). While that stays below the view size there is room
// without asking: a query also flushes what is queued, and fewer queries let
// the engine gather pieces into fewer, larger socket sends.
struct SendRoom {
    int64_t heldAtMost = -1;
};

// Waits in short steps while the engine holds a full view's worth of bytes
// for the connection. False when the connection is gone, or when the engine
// has taken nothing for the stall limit (a client that stopped reading).
bool WaitForRoom(ReplyChannel& channel, const SendLimits& limits, SendRoom& room) {
    if (room.heldAtMost >= 0 && room.heldAtMost < limits.view) return true;
    int64_t pending = 0;
    int64_t lowest = INT64_MAX;
    uint32_t stalled = 0;
    for (;;) {
        if (!channel.PendingBytes(pending)) return false;
        if (pending < limits.view) {
            room.heldAtMost = pending;
            return true;
        }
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

bool HandOver(ReplyChannel& channel, const char* data, size_t length, SendRoom& room) {
    if (!channel.Send(data, length)) return false;
    room.heldAtMost += static_cast<int64_t>(length);
    return true;
}

// A range is read with plain reads from the current position.
bool SendReadPieces(FileObject& file, int64_t length, ReplyChannel& channel, const SendLimits& limits,
                    SendRoom& room) {
    while (length > 0) {
        if (!WaitForRoom(channel, limits, room)) return false;
        Bytes piece = file.Read(std::min(limits.piece, length));
        if (piece.empty() || !HandOver(channel, piece.data(), piece.size(), room)) return false;
        length -= static_cast<int64_t>(piece.size());
    }
    return true;
}

// Bytes from memory (a mapped view or a file's copy) in pieces; with
// progress, the running count of body bytes is reported after each.
bool SendMemoryPieces(const char* data, int64_t length, int64_t& sent, bool progress, ReplyChannel& channel,
                      const SendLimits& limits, SendRoom& room) {
    int64_t left = length;
    while (left > 0) {
        if (!WaitForRoom(channel, limits, room)) return false;
        int64_t piece = std::min(limits.piece, left);
        if (!HandOver(channel, data, static_cast<size_t>(piece), room)) return false;
        data += piece;
        left -= piece;
        sent += piece;
        if (progress) channel.BodyProgress(sent);
    }
    return true;
}

// Sends one mapped view straight from the mapped memory.
bool SendView(FileObject& file, int64_t viewBytes, int64_t& sent, ReplyChannel& channel, const SendLimits& limits,
              SendRoom& room) {
    bool whole = SendMemoryPieces(file.GetCursor(), viewBytes, sent, true, channel, limits, room);
    file.AdvanceCursor(viewBytes);
    return whole;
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
// of the body's first piece, so that the two leave together.
bool SendHeadersWithRoom(HeaderSet& response, ReplyChannel& channel, const SendLimits& limits, SendRoom& room) {
    if (!WaitForRoom(channel, limits, room)) return false;
    const Bytes headers = channel.BuildHeaders(response);
    return HandOver(channel, headers.data(), headers.size(), room);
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

ReplyEnd SendRangeFromMemory(const HeaderSet& request, HeaderSet& response, const ByteRange& range,
                             const Bytes& content, ReplyChannel& channel, const SendLimits& limits) {
    SetRangeHeaders(response, range, static_cast<int64_t>(content.size()));
    if (IsHead(request)) return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    int64_t sent = 0;
    return SendMemoryPieces(content.data() + range.first, range.last - range.first + 1, sent, false, channel, limits,
                            room)
               ? ReplyEnd::kResponseTest
               : ReplyEnd::kClose;
}

ReplyEnd SendHeadOnly(const HeaderSet& request, HeaderSet& response, ReplyChannel& channel) {
    AnnounceRequestTest(request, response);
    return SendHeaders(response, channel) ? ReplyEnd::kRequestTest : ReplyEnd::kClose;
}

ReplyEnd SendWholeFromMemory(const HeaderSet& request, HeaderSet& response, const Bytes& content,
                             ReplyChannel& channel, const SendLimits& limits) {
    const int64_t size = static_cast<int64_t>(content.size());
    response.contentLength = std::to_string(size);
    if (IsHead(request)) return SendHeadOnly(request, response, channel);
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    int64_t sent = 0;
    return SendMemoryPieces(content.data(), size, sent, true, channel, limits, room) ? ReplyEnd::kResponseTest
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

ReplyEnd SendWhole(const HeaderSet& request, HeaderSet& response, FileObject& file, ReplyChannel& channel,
                   const SendLimits& limits) {
    const int64_t size = file.GetSize();
    Bytes body;
    if (ReadSmallBody(request, file, size, limits, body))
        return SendWholeFromMemory(request, response, body, channel, limits);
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
    if (IsHead(request)) return SendHeadOnly(request, response, channel);
    SendRoom room;
    if (!SendHeadersWithRoom(response, channel, limits, room)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    return SendMappedViews(file, size, channel, limits, room) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
}

// The range the reply honours: none when If-Range names another version.
ByteRange HonouredRange(const HeaderSet& request, const HeaderSet& response, const RangeSpec& range, int64_t size) {
    RangeSpec asked = IfRangeAllows(request.ifRange, response.etag, response.lastModified) ? range : RangeSpec();
    return ResolveRange(asked, size);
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
    const ByteRange resolved = HonouredRange(request, response, range, size);
    switch (resolved.kind) {
        case RangeKind::kUnsatisfiable: return SendUnsatisfiable(response, resolved, size, channel);
        case RangeKind::kPartial: return SendRange(request, response, resolved, file, channel, limits);
        case RangeKind::kWhole: break;
    }
    return SendWhole(request, response, file, channel, limits);
}

ReplyEnd SendStaticBytes(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, const Bytes& content,
                         ReplyChannel& channel, const SendLimits& limits) {
    const int64_t size = static_cast<int64_t>(content.size());
    const ByteRange resolved = HonouredRange(request, response, range, size);
    switch (resolved.kind) {
        case RangeKind::kUnsatisfiable: return SendUnsatisfiable(response, resolved, size, channel);
        case RangeKind::kPartial: return SendRangeFromMemory(request, response, resolved, content, channel, limits);
        case RangeKind::kWhole: break;
    }
    return SendWholeFromMemory(request, response, content, channel, limits);
}
