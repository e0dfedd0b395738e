/*
 * Holds what a connection cannot take yet. ReplyBacklog is a temporary file with separate write
 * and read offsets: Append adds at the write end and ReadNext consumes from the read end, so bytes
 * leave in the order they came. SendFromBacklog moves pieces to the engine while ReplyRoom allows.
 * BacklogReply wraps it as a WaitingReply that is continued until the file drains or sending
 * fails, then closes or disconnects.
 */
#include "plugin-host/reply_backlog.h"

#include <algorithm>

#include "common/code_page.h"
#include "connection/connection_context.h"
#include "connection/connection_registry.h"
#include "connection/engine_reply.h"
#include "connection/request_body.h"

namespace {

// The most read from the file and handed to the engine at once.
constexpr size_t kBacklogPiece = 65536;

// An absolute seek from the file's start; reads and writes share one file pointer, so each
// operation first seeks to its own offset.
bool SeekTo(HANDLE file, int64_t offset) {
    LARGE_INTEGER position;
    position.QuadPart = offset;
    return SetFilePointerEx(file, position, nullptr, FILE_BEGIN) != FALSE;
}

class BacklogReply : public WaitingReply {
public:
    BacklogReply(ConnectionId id, ConnectionContext& context, std::unique_ptr<ReplyBacklog> backlog,
                 bool closeAtEnd)
        : id_(id), context_(context), backlog_(std::move(backlog)), closeAtEnd_(closeAtEnd) {}

    // True keeps the reply waiting for more room; false means it is finished either way.
    bool Continue() override {
        const BacklogSend sent = SendFromBacklog(id_, context_, *backlog_);
        if (sent == BacklogSend::kNoRoom) return true;
        // A failure drops the connection at once; a drained backlog closes it after sending only
        // when closeAtEnd is set, and otherwise leaves it open.
        if (sent == BacklogSend::kFailed)
            DisconnectNow(id_);
        else if (closeAtEnd_)
            CloseWhenSent(id_);
        return false;
    }

private:
    ConnectionId id_;
    ConnectionContext& context_;
    std::unique_ptr<ReplyBacklog> backlog_;
    bool closeAtEnd_;
};

}  // namespace

std::unique_ptr<ReplyBacklog> ReplyBacklog::Create(const Text& path) {
    // With share mode 0 no other handle can open the file, CREATE_ALWAYS truncates any earlier
    // file at the path, and delete-on-close removes it when the destructor closes the handle.
    HANDLE file = CreateFileW(ToWide(path).c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                              FILE_ATTRIBUTE_TEMPORARY | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return nullptr;
    return std::unique_ptr<ReplyBacklog>(new ReplyBacklog(file));
}

ReplyBacklog::~ReplyBacklog() { CloseHandle(file_); }

bool ReplyBacklog::Append(const char* data, size_t length) {
    if (!SeekTo(file_, writeOffset_)) return false;
    while (length > 0) {
        DWORD written = 0;
        // WriteFile takes a DWORD count, so writes go in chunks of at most 1 GiB, and the loop
        // carries on after partial writes.
        const DWORD part = static_cast<DWORD>(std::min<size_t>(length, 1u << 30));
        // A write of zero bytes counts as a failure, so the loop cannot spin for ever.
        if (!WriteFile(file_, data, part, &written, nullptr) || written == 0) return false;
        data += written;
        length -= written;
        writeOffset_ += written;
    }
    return true;
}

bool ReplyBacklog::ReadNext(size_t most, Bytes& piece) {
    // Example: with 100000 bytes waiting and most 65536, this read takes 65536 and the next one
    // 34464.
    const size_t wanted = static_cast<size_t>(std::min<int64_t>(static_cast<int64_t>(most), writeOffset_ - readOffset_));
    piece.resize(wanted);
    // Nothing waiting gives an empty piece and success, without touching the file.
    if (wanted == 0) return true;
    DWORD got = 0;
    // A short read fails and leaves readOffset_ unmoved.
    if (!SeekTo(file_, readOffset_) || !ReadFile(file_, &piece[0], static_cast<DWORD>(wanted), &got, nullptr) ||
        got != wanted)
        return false;
    readOffset_ += got;
    return true;
}

Text BacklogPath(const ConnectionContext& context) { return SpoolFilePath(context.spoolNumber, "Sending_"); }

BacklogSend SendFromBacklog(ConnectionId id, ConnectionContext& context, ReplyBacklog& backlog) {
    Bytes piece;
    while (backlog.HasBytes()) {
        // Room is asked again for each piece, and a piece never exceeds it; with room 10000, only
        // 10000 bytes are read.
        const int64_t room = ReplyRoom(context);
        if (room <= 0) return BacklogSend::kNoRoom;
        if (!backlog.ReadNext(std::min<size_t>(kBacklogPiece, static_cast<size_t>(room)), piece) ||
            !SendBytes(id, piece))
            return BacklogSend::kFailed;
    }
    return BacklogSend::kDrained;
}

std::unique_ptr<WaitingReply> MakeBacklogReply(ConnectionId id, ConnectionContext& context,
                                               std::unique_ptr<ReplyBacklog> backlog, bool closeAtEnd) {
    return std::make_unique<BacklogReply>(id, context, std::move(backlog), closeAtEnd);
}
