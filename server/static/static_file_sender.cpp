/*
 * Sends a static reply from an open file or from bytes in memory, as a whole 200 body, one 206
 * range or a 416 refusal. SendStaticFile and SendStaticBytes resolve the range against If-Range,
 * send the header block, then load a PendingBody with the body's source and hand it to
 * ContinueBody. ContinueBody sends pieces while the channel has room and returns kWaitForRoom
 * otherwise, keeping the body's state for the next call. The body reaches its end, or hits a
 * failed piece, and is then closed along with the file it owns.
 */
#include "static/static_file_sender.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "http/keep_alive.h"
#include "process/error_log.h"
#include "process/os_error_detail.h"

namespace {

// Used when the Buffer setting is 0 or below.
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

// Maps the next view of a whole file: limits.view bytes, or the rest of the
// file when less is left.
bool MapNextView(PendingBody& body) {
    // A view never runs past the body's end: with 20 MiB left and a 16 MiB view limit, the first
    // view is 16 MiB and the second 4 MiB.
    const int64_t viewBytes = std::min(body.limits.view, body.left);
    const uint64_t offset = static_cast<uint64_t>(body.offset);
    // The 64-bit offset is split into high and low DWORDs: offset 0x100000000 gives high 1, low 0.
    if (body.file.MapView(FILE_MAP_READ, static_cast<DWORD>(offset >> 32), static_cast<DWORD>(offset),
                          static_cast<SIZE_T>(viewBytes)) == nullptr)
        return false;
    body.viewLeft = viewBytes;
    return true;
}

// One piece of a whole file straight from its mapped view; the view goes
// once its last piece is handed over.
bool SendViewPiece(PendingBody& body, ReplyChannel& channel) {
    // A new view is mapped only once the previous one has been fully handed over.
    if (body.viewLeft == 0 && !MapNextView(body)) return false;
    // With a 16 MiB view and 10240-byte pieces, a view gives 1638 full pieces and a last one of
    // 4096 bytes.
    const int64_t piece = std::min(body.limits.piece, body.viewLeft);
    if (!channel.Send(body.file.GetCursor(), static_cast<size_t>(piece))) return false;
    body.file.AdvanceCursor(piece);
    body.file.AddCounter(piece);
    body.viewLeft -= piece;
    // Unmapping here keeps viewLeft at 0 whenever no view is mapped, which is what Close relies
    // on.
    if (body.viewLeft == 0) body.file.UnmapView();
    body.offset += piece;
    body.left -= piece;
    return true;
}

// One piece of a range, read from the file's current position.
bool SendReadPiece(PendingBody& body, ReplyChannel& channel) {
    Bytes piece = body.file.Read(std::min(body.limits.piece, body.left));
    // An empty read ends the body with kClose instead of looping forever on a file shorter than
    // its range.
    if (piece.empty() || !SendAll(channel, piece)) return false;
    // A short read only lowers left by what was read; the next piece picks up from there.
    body.left -= static_cast<int64_t>(piece.size());
    return true;
}

bool SendMemoryPiece(PendingBody& body, ReplyChannel& channel) {
    const int64_t piece = std::min(body.limits.piece, body.left);
    if (!channel.Send(body.memory->data() + body.offset, static_cast<size_t>(piece))) return false;
    body.offset += piece;
    body.left -= piece;
    return true;
}

// Runs one piece from whichever source the body holds and adds its size to the running total.
bool SendNextPiece(PendingBody& body, ReplyChannel& channel) {
    const int64_t before = body.left;
    bool sent = false;
    switch (body.source) {
        case PendingBody::Source::kViews: sent = SendViewPiece(body, channel); break;
        case PendingBody::Source::kReads: sent = SendReadPiece(body, channel); break;
        case PendingBody::Source::kMemory: sent = SendMemoryPiece(body, channel); break;
        // A body with no source fails here, so ContinueBody closes it.
        case PendingBody::Source::kNone: break;
    }
    if (!sent) return false;
    // The bytes sent come from the drop in left, which works for all three sources, short reads
    // included.
    body.sent += before - body.left;
    // Only whole bodies report progress, matching the BodyStarted call made for them.
    if (body.progress) channel.BodyProgress(body.sent);
    return true;
}

// The body from a file: the body takes the file over and closes it when it ends.
void TakeFileBody(PendingBody& body, PendingBody::Source source, FileObject& file, int64_t length, bool progress,
                  const SendLimits& limits) {
    body.source = source;
    body.limits = limits;
    body.file = file;
    // The caller's object is reset, leaving the body the one to close the file. Offset is not set
    // here, so the body must start empty (offset 0), as after Close.
    file = FileObject();
    body.left = length;
    body.progress = progress;
}

void UseMemoryBody(PendingBody& body, const std::shared_ptr<const Bytes>& content, int64_t first, int64_t length,
                   bool progress, const SendLimits& limits) {
    body.source = PendingBody::Source::kMemory;
    body.limits = limits;
    body.memory = content;
    body.offset = first;
    body.left = length;
    body.progress = progress;
}

ReplyEnd SendUnsatisfiable(HeaderSet& response, const ByteRange& range, int64_t size, ReplyChannel& channel) {
    SetRangeHeaders(response, range, size);
    // A 416 carries no body, so the connection goes on to the keep-alive test once the headers are
    // out.
    return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
}

ReplyEnd SendRange(const HeaderSet& request, HeaderSet& response, const ByteRange& range, FileObject& file,
                   ReplyChannel& channel, const SendLimits& limits, PendingBody& body) {
    SetRangeHeaders(response, range, file.GetSize());
    // The reads of a range start from this position; the mapping below only tests that the file
    // can be read.
    file.Seek(kSeekBegin, range.first);
    if (!CreateReadMapping(file)) {
        ReportMappingFailure(request, channel);
        // The 500 page is the reply, so the connection is still tested for keep-alive.
        return ReplyEnd::kResponseTest;
    }
    if (IsHead(request)) return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
    if (!SendHeaders(response, channel)) return ReplyEnd::kClose;
    // Bytes 100-199 give a length of 199 - 100 + 1 = 100.
    TakeFileBody(body, PendingBody::Source::kReads, file, range.last - range.first + 1, false, limits);
    return ContinueBody(body, channel);
}

ReplyEnd SendRangeFromMemory(const HeaderSet& request, HeaderSet& response, const ByteRange& range,
                             const std::shared_ptr<const Bytes>& content, ReplyChannel& channel,
                             const SendLimits& limits, PendingBody& body) {
    SetRangeHeaders(response, range, static_cast<int64_t>(content->size()));
    if (IsHead(request)) return SendHeaders(response, channel) ? ReplyEnd::kResponseTest : ReplyEnd::kClose;
    if (!SendHeaders(response, channel)) return ReplyEnd::kClose;
    // The offset starts at the range's first byte inside the shared buffer.
    UseMemoryBody(body, content, range.first, range.last - range.first + 1, false, limits);
    return ContinueBody(body, channel);
}

ReplyEnd SendHeadOnly(const HeaderSet& request, HeaderSet& response, ReplyChannel& channel) {
    // AnnounceRequestTest runs before the headers are built, so its header changes go out with
    // them.
    AnnounceRequestTest(request, response);
    return SendHeaders(response, channel) ? ReplyEnd::kRequestTest : ReplyEnd::kClose;
}

ReplyEnd SendWholeFromMemory(const HeaderSet& request, HeaderSet& response,
                             const std::shared_ptr<const Bytes>& content, ReplyChannel& channel,
                             const SendLimits& limits, PendingBody& body) {
    const int64_t size = static_cast<int64_t>(content->size());
    response.contentLength = std::to_string(size);
    if (IsHead(request)) return SendHeadOnly(request, response, channel);
    if (!SendHeaders(response, channel)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    // Sharing the buffer keeps it alive for as long as the body waits for room.
    UseMemoryBody(body, content, 0, size, true, limits);
    return ContinueBody(body, channel);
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
                   const SendLimits& limits, PendingBody& body) {
    const int64_t size = file.GetSize();
    Bytes small;
    // A small file is sent from memory without a mapping, and the buffer is moved into a shared
    // pointer for the body.
    if (ReadSmallBody(request, file, size, limits, small))
        return SendWholeFromMemory(request, response, std::make_shared<const Bytes>(std::move(small)), channel,
                                   limits, body);
    if (!CreateReadMapping(file)) {
        AnnounceRequestTest(request, response);
        // Windows refuses to map a zero-length file, so an empty file gets an empty 200 reply
        // instead of the 500 page.
        if (size != 0) {
            ReportMappingFailure(request, channel);
            return ReplyEnd::kRequestTest;
        }
        response.contentLength = "0";
        return SendHeaders(response, channel) ? ReplyEnd::kRequestTest : ReplyEnd::kClose;
    }
    response.contentLength = std::to_string(size);
    if (IsHead(request)) return SendHeadOnly(request, response, channel);
    if (!SendHeaders(response, channel)) return ReplyEnd::kClose;
    channel.BodyStarted(size);
    // Progress is reported for the whole file, after BodyStarted has given its size.
    TakeFileBody(body, PendingBody::Source::kViews, file, size, true, limits);
    return ContinueBody(body, channel);
}

// The range the reply honours: none when If-Range names another version.
ByteRange HonouredRange(const HeaderSet& request, const HeaderSet& response, const RangeSpec& range, int64_t size) {
    // An If-Range that fails drops the range, so the reply is the whole file with 200.
    RangeSpec asked = IfRangeAllows(request.ifRange, response.etag, response.lastModified) ? range : RangeSpec();
    return ResolveRange(asked, size);
}

}  // namespace

void PendingBody::Close() {
    // Only a mapped view is unmapped; viewLeft is 0 when none is.
    if (viewLeft > 0) file.UnmapView();
    viewLeft = 0;
    if (file.IsOpen()) file.Close();
    // Resetting every field lets the same body be reused for the next reply and makes a second
    // Close harmless.
    file = FileObject();
    memory.reset();
    source = Source::kNone;
    offset = left = sent = 0;
    progress = false;
}

SendLimits SendLimitsFrom(const ServerSettings& settings) {
    SendLimits limits;
    // A Buffer of 0 would give 0-byte pieces, so ContinueBody would never lower left.
    limits.piece = settings.Buffer > 0 ? settings.Buffer : kDefaultPiece;
    // FileMapping is taken as it stands.
    limits.view = settings.FileMapping;
    return limits;
}

ReplyEnd SendStaticFile(const HeaderSet& request, HeaderSet& response, const RangeSpec& range, FileObject& file,
                        ReplyChannel& channel, const SendLimits& limits, PendingBody& body) {
    const int64_t size = file.GetSize();
    const ByteRange resolved = HonouredRange(request, response, range, size);
    switch (resolved.kind) {
        case RangeKind::kUnsatisfiable: return SendUnsatisfiable(response, resolved, size, channel);
        case RangeKind::kPartial: return SendRange(request, response, resolved, file, channel, limits, body);
        case RangeKind::kWhole: break;
    }
    // Only kWhole reaches here: the other kinds return from the switch.
    return SendWhole(request, response, file, channel, limits, body);
}

ReplyEnd SendStaticBytes(const HeaderSet& request, HeaderSet& response, const RangeSpec& range,
                         const std::shared_ptr<const Bytes>& content, ReplyChannel& channel, const SendLimits& limits,
                         PendingBody& body) {
    const int64_t size = static_cast<int64_t>(content->size());
    const ByteRange resolved = HonouredRange(request, response, range, size);
    switch (resolved.kind) {
        case RangeKind::kUnsatisfiable: return SendUnsatisfiable(response, resolved, size, channel);
        case RangeKind::kPartial:
            return SendRangeFromMemory(request, response, resolved, content, channel, limits, body);
        case RangeKind::kWhole: break;
    }
    // Bytes in memory need no mapping test, so the whole body goes straight to the memory path.
    return SendWholeFromMemory(request, response, content, channel, limits, body);
}

ReplyEnd ContinueBody(PendingBody& body, ReplyChannel& channel) {
    while (body.left > 0) {
        // Room is checked before each piece, so a full channel leaves the body as it is for the
        // next call.
        if (!channel.HasRoom()) return ReplyEnd::kWaitForRoom;
        if (!SendNextPiece(body, channel)) {
            // A failed piece drops the rest of the body and closes its file at once.
            body.Close();
            return ReplyEnd::kClose;
        }
    }
    // A zero-length body skips the loop and ends here at once.
    body.Close();
    return ReplyEnd::kResponseTest;
}
