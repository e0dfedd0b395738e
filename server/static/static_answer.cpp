#include "static/static_answer.h"

#include <windows.h>

#include "common/file_object.h"
#include "config/config_tables.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_end.h"
#include "connection/waiting_reply.h"
#include "http/byte_range.h"
#include "http/entity_tag.h"
#include "http/response_headers.h"
#include "process/access_log.h"
#include "process/globals.h"
#include "process/os_error_detail.h"
#include "routing/router.h"
#include "static/directory_listing.h"
#include "static/file_cache.h"
#include "static/gzip_cache.h"
#include "static/static_file_sender.h"

namespace {

// An open file of the request, closed on every exit.
class RequestFile {
public:
    RequestFile() = default;
    RequestFile(const RequestFile&) = delete;
    RequestFile& operator=(const RequestFile&) = delete;
    ~RequestFile() { Close(); }

    bool Open(const Text& path) {
        Close();
        return file.Open(path, kOpenRead, kShareRead) != INVALID_HANDLE_VALUE;
    }
    void Close() {
        if (file.IsOpen()) file.Close();
        file = FileObject();
    }

    FileObject file;
};

// A file to send (the requested file or its compressed copy): its bytes as
// kept in memory, or, when it is too large to keep, the file itself, open.
struct ReplySource {
    CachedFileRef bytes;
    RequestFile open;
};

// False when the file cannot be opened (GetLastError tells why). A file
// small enough to keep is read whole and kept for the next request.
bool OpenSource(const Text& path, const FileStamp& stamp, ReplySource& source) {
    source.bytes = SentFileCache().Find(path, stamp);
    if (source.bytes) return true;
    if (!source.open.Open(path)) return false;
    if (!SentFileCache().Admits(source.open.file.GetSize())) return true;
    CachedFileRef read = ReadWholeFile(source.open.file);
    if (!read) return true;
    source.open.Close();
    source.bytes = read;
    SentFileCache().Store(path, read);
    return true;
}

// The compressed copy of the reply as a source; false when it is gone.
bool OpenCopySource(const Text& copyPath, ReplySource& source) {
    FileStamp stamp;
    return ReadPathStamp(copyPath, stamp) && OpenSource(copyPath, stamp, source);
}

PlainFile PlainFileOf(ReplySource& source) {
    if (!source.bytes) return PlainFileOf(source.open.file);
    PlainFile plain;
    CachedFileRef bytes = source.bytes;
    plain.lastWrite = LastWriteOf(bytes->stamp);
    plain.exactWrite = bytes->stamp.lastWrite;
    plain.size = static_cast<int64_t>(bytes->content.size());
    plain.readAll = [bytes](Bytes& content) {
        content = bytes->content;
        return true;
    };
    return plain;
}

void EndWithForbidden(Request& r, DWORD code) {
    RouteResult& route = r.route;
    EndWithPage(r, KeepAliveTest::kResponse,
                ErrorPage403(route.request, route.response, g_settings, r.ClientIp(), r.ClientPort(),
                             OsErrorDetail(code)));
}

void EndWithNotFound(Request& r, DWORD code) {
    RouteResult& route = r.route;
    EndWithPage(r, KeepAliveTest::kResponse,
                ErrorPage404(route.request, route.response, g_settings, r.ClientIp(), r.ClientPort(),
                             OsErrorDetail(code)));
}

void EndWithServerError(Request& r, const Text& detail) {
    EndWithPage(r, KeepAliveTest::kResponse, ServerErrorPage(r, detail));
}

void WriteLogLine(const Request& r, const Text& status) {
    if (g_settings.WriteAccessLog)
        AppendAccessLog(AccessLogText(ClientAddressText(r.ClientIp(), r.ClientPort()), r.route.request, status,
                                      r.route.response.contentLength));
}

// The listing answers, logs and applies its own request test.
void AnswerWithListing(Request& r) {
    EngineReplyChannel channel(r.id, r.context, r.route.request, r.route.response);
    const Text shown = ReplaceText(r.route.requestPath, "\\", "/");
    bool close = ListDirectory(r.route.localPath, shown, r.route.request, r.route.response, channel, g_settings);
    if (g_settings.WriteAccessLog)
        AppendAccessLog(AccessLogText(r.ClientIp(), r.route.request, "200", r.route.response.contentLength));
    EndRequest(r.id, close);
}

void AnswerNotModified(Request& r, const DateTime& lastWrite) {
    PrepareNotModified(r.route.response, r.route.localPath, lastWrite);
    SendBytes(r.id, BuildResponseHeaders(r.route.response, g_mimeTypes));
    r.route.response.contentLength = "0";
    WriteLogLine(r, "304");
    EndRequestByTest(r.id, KeepAliveTest::kResponse, r.route.request, r.route.response);
}

// Ends the request of a reply that is over.
void EndSentFile(ConnectionId id, const HeaderSet& request, const HeaderSet& response, ReplyEnd end) {
    switch (end) {
        case ReplyEnd::kResponseTest: return EndRequestByTest(id, KeepAliveTest::kResponse, request, response);
        case ReplyEnd::kRequestTest: return EndRequestByTest(id, KeepAliveTest::kRequest, request, response);
        case ReplyEnd::kClose: return EndRequest(id, true);
        case ReplyEnd::kWaitForRoom: break;  // not over: its body waits on the connection
    }
}

// A file's body that waits for room on its connection, with the headers of
// the request it answers and of its response; the send reports go on with it.
class WaitingFileReply : public WaitingReply {
public:
    WaitingFileReply(ConnectionId id, ConnectionContext& context, const RouteResult& route,
                     std::unique_ptr<PendingBody> body)
        : id_(id), context_(context), request_(route.request), response_(route.response), body_(std::move(body)) {}

    bool Continue() override {
        EngineReplyChannel channel(id_, context_, request_, response_);
        ReplyEnd end = ContinueBody(*body_, channel);
        if (end == ReplyEnd::kWaitForRoom) return true;
        EndSentFile(id_, request_, response_, end);
        return false;
    }

private:
    ConnectionId id_;
    ConnectionContext& context_;
    HeaderSet request_;
    HeaderSet response_;
    std::unique_ptr<PendingBody> body_;
};

// The validators and the encoding of the reply, and its 200 log line, which
// is written before the conditional test.
void StartFileReply(Request& r, const DateTime& lastWrite, const CopyChoice& copy) {
    SetValidators(r.route.response, r.route.localPath, lastWrite);
    SetEncodingHeaders(r.route.response, copy);
    WriteLogLine(r, "200");
}

ReplyEnd SendSource(Request& r, ReplySource& source, PendingBody& body) {
    EngineReplyChannel channel(r.id, r.context, r.route.request, r.route.response);
    const RangeSpec range = ParseRange(r.route.request.range);
    const SendLimits limits = SendLimitsFrom(g_settings);
    if (source.bytes) {
        const std::shared_ptr<const Bytes> content(source.bytes, &source.bytes->content);
        return SendStaticBytes(r.route.request, r.route.response, range, content, channel, limits, body);
    }
    ReplyEnd end =
        SendStaticFile(r.route.request, r.route.response, range, source.open.file, channel, limits, body);
    source.open.Close();
    return end;
}

// Sends the file; a body that waits for room is left on the connection.
void SendAndEnd(Request& r, ReplySource& source) {
    auto body = std::make_unique<PendingBody>();
    ReplyEnd end = SendSource(r, source, *body);
    if (end != ReplyEnd::kWaitForRoom) return EndSentFile(r.id, r.route.request, r.route.response, end);
    ParkReply(r.id, r.context, std::make_unique<WaitingFileReply>(r.id, r.context, r.route, std::move(body)));
}

// The file itself from its validators on: the whole file or its range, plain
// or the compressed copy.
void AnswerWithFile(Request& r, ReplySource& requested, const PlainFile& plain, const CopyChoice& copy) {
    StartFileReply(r, plain.lastWrite, copy);
    if (IsNotModified(r.route.request, r.route.response)) return AnswerNotModified(r, plain.lastWrite);
    ReplySource copySource;
    if (copy.kind == CopyKind::kSendCopy) {
        if (OpenCopySource(copy.copyPath, copySource)) {
            requested.open.Close();
            return SendAndEnd(r, copySource);
        }
        // A copy that is gone meanwhile: the file goes out plain.
        SetEncodingHeaders(r.route.response, CopyChoice());
        r.route.response.vary.clear();
    }
    SendAndEnd(r, requested);
}

}  // namespace

void AnswerStatic(Request& r) {
    const Text& localPath = r.route.localPath;
    FileStamp stamp;
    if (!ReadPathStamp(localPath, stamp)) return EndWithNotFound(r, GetLastError());
    if (InDirectoryAttributeSet(stamp.attributes) && g_settings.DirectoryListing) return AnswerWithListing(r);
    ReplySource requested;
    if (!OpenSource(localPath, stamp, requested)) return EndWithForbidden(r, GetLastError());
    const PlainFile plain = PlainFileOf(requested);
    CopyChoice copy;
    if (g_settings.EnableGZIP && r.route.response.contentEncoding == "gzip") {
        copy = ChooseCompressedCopy(g_gzipCacheIndex, GzipCacheFolder(), localPath, plain,
                                    g_settings.GZIPCompressLevel);
        if (copy.kind == CopyKind::kFailed) return EndWithServerError(r, copy.failureDetail);
    }
    AnswerWithFile(r, requested, plain, copy);
}

