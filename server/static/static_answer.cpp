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

// Where the request goes once routed.
struct Answer {
    Request& request;
    ConnectionId id;
    ConnectionContext& context;
    RouteResult& route;

    Text Ip() const { return request.ClientIp(); }
    Text Port() const { return request.ClientPort(); }
    void EndWith(const ServerReply& page) const { EndWithPage(request, KeepAliveTest::kResponse, page); }
    void EndWithForbidden(DWORD code) const {
        EndWith(ErrorPage403(route.request, route.response, g_settings, Ip(), Port(), OsErrorDetail(code)));
    }
    void EndWithNotFound(DWORD code) const {
        EndWith(ErrorPage404(route.request, route.response, g_settings, Ip(), Port(), OsErrorDetail(code)));
    }
    void EndWithServerError(const Text& detail) const {
        EndWith(ErrorPage500(route.request, route.response, g_settings, Ip(), Port(), detail));
    }
    void WriteLogLine(const Text& status) const {
        if (g_settings.WriteAccessLog)
            AppendAccessLog(AccessLogText(ClientAddressText(Ip(), Port()), route.request, status,
                                          route.response.contentLength));
    }
};

// The listing answers, logs and applies its own request test.
void AnswerWithListing(const Answer& a) {
    EngineReplyChannel channel(a.id, a.context, a.route);
    const Text shown = ReplaceText(a.route.requestPath, "\\", "/");
    bool close = ListDirectory(a.route.localPath, shown, a.route.request, a.route.response, channel, g_settings);
    if (g_settings.WriteAccessLog)
        AppendAccessLog(AccessLogText(a.Ip(), a.route.request, "200", a.route.response.contentLength));
    EndRequest(a.id, close);
}

void AnswerNotModified(const Answer& a, const DateTime& lastWrite) {
    PrepareNotModified(a.route.response, a.route.localPath, lastWrite);
    SendBytes(a.id, BuildResponseHeaders(a.route.response, g_mimeTypes));
    a.route.response.contentLength = "0";
    a.WriteLogLine("304");
    EndRequestByTest(a.id, KeepAliveTest::kResponse, a.route.request, a.route.response);
}

// Ends the request of a reply that is over.
void EndSentFile(ConnectionId id, const RouteResult& route, ReplyEnd end) {
    switch (end) {
        case ReplyEnd::kResponseTest:
            return EndRequestByTest(id, KeepAliveTest::kResponse, route.request, route.response);
        case ReplyEnd::kRequestTest:
            return EndRequestByTest(id, KeepAliveTest::kRequest, route.request, route.response);
        case ReplyEnd::kClose: return EndRequest(id, true);
        case ReplyEnd::kWaitForRoom: break;  // not over: its body waits on the connection
    }
}

// A file's body that waits for room on its connection, with the request it
// answers; the send reports go on with it.
class WaitingFileReply : public WaitingReply {
public:
    WaitingFileReply(ConnectionId id, ConnectionContext& context, const RouteResult& route,
                     std::unique_ptr<PendingBody> body)
        : id_(id), context_(context), route_(route), body_(std::move(body)) {}

    bool Continue() override {
        EngineReplyChannel channel(id_, context_, route_);
        ReplyEnd end = ContinueBody(*body_, channel);
        if (end == ReplyEnd::kWaitForRoom) return true;
        EndSentFile(id_, route_, end);
        return false;
    }

private:
    ConnectionId id_;
    ConnectionContext& context_;
    RouteResult route_;
    std::unique_ptr<PendingBody> body_;
};

// The validators and the encoding of the reply, its 200 log line, and the
// 304 answer when the client's copy is current; true when that answered.
bool AnsweredNotModified(const Answer& a, const DateTime& lastWrite, const CopyChoice& copy) {
    SetValidators(a.route.response, a.route.localPath, lastWrite);
    SetEncodingHeaders(a.route.response, copy);
    a.WriteLogLine("200");
    if (!IsNotModified(a.route.request, a.route.response)) return false;
    AnswerNotModified(a, lastWrite);
    return true;
}

ReplyEnd SendSource(const Answer& a, ReplySource& source, PendingBody& body) {
    EngineReplyChannel channel(a.id, a.context, a.route);
    const RangeSpec range = ParseRange(a.route.request.range);
    const SendLimits limits = SendLimitsFrom(g_settings);
    if (source.bytes) {
        const std::shared_ptr<const Bytes> content(source.bytes, &source.bytes->content);
        return SendStaticBytes(a.route.request, a.route.response, range, content, channel, limits, body);
    }
    ReplyEnd end =
        SendStaticFile(a.route.request, a.route.response, range, source.open.file, channel, limits, body);
    source.open.Close();
    return end;
}

// Sends the file; a body that waits for room is left on the connection.
void SendAndEnd(const Answer& a, ReplySource& source) {
    auto body = std::make_unique<PendingBody>();
    ReplyEnd end = SendSource(a, source, *body);
    if (end != ReplyEnd::kWaitForRoom) return EndSentFile(a.id, a.route, end);
    ParkReply(a.id, a.context, std::make_unique<WaitingFileReply>(a.id, a.context, a.route, std::move(body)));
}

// The file itself from its validators on: the whole file or its range, plain
// or the compressed copy.
void AnswerWithFile(const Answer& a, ReplySource& requested, const PlainFile& plain, const CopyChoice& copy) {
    if (AnsweredNotModified(a, plain.lastWrite, copy)) return;
    ReplySource copySource;
    if (copy.kind == CopyKind::kSendCopy) {
        if (OpenCopySource(copy.copyPath, copySource)) {
            requested.open.Close();
            return SendAndEnd(a, copySource);
        }
        // A copy that is gone meanwhile: the file goes out plain.
        SetEncodingHeaders(a.route.response, CopyChoice());
        a.route.response.vary.clear();
    }
    SendAndEnd(a, requested);
}

}  // namespace

void AnswerStatic(Request& r) {
    const Answer a{r, r.id, r.context, r.route};
    const Text& localPath = a.route.localPath;
    FileStamp stamp;
    if (!ReadPathStamp(localPath, stamp)) return a.EndWithNotFound(GetLastError());
    if (InDirectoryAttributeSet(stamp.attributes) && g_settings.DirectoryListing) return AnswerWithListing(a);
    ReplySource requested;
    if (!OpenSource(localPath, stamp, requested)) return a.EndWithForbidden(GetLastError());
    const PlainFile plain = PlainFileOf(requested);
    CopyChoice copy;
    if (g_settings.EnableGZIP && a.route.response.contentEncoding == "gzip") {
        copy = ChooseCompressedCopy(g_gzipCacheIndex, GzipCacheFolder(), localPath, plain,
                                    g_settings.GZIPCompressLevel);
        if (copy.kind == CopyKind::kFailed) return a.EndWithServerError(copy.failureDetail);
    }
    AnswerWithFile(a, requested, plain, copy);
}

