/*
 * Answers a request from the file system. After routing, a handler found for the local path takes
 * the request; otherwise a directory is listed when listing is enabled, a missing path gets 404
 * and a file that cannot be opened gets 403. An opened file is answered through its validators, a
 * 304 check, an optional gzip copy from the cache and a whole or ranged send. The file exits reset
 * the connection's request, then keep the connection, close it or disconnect it.
 */
#include "get_handler.h"

#include <windows.h>

#include "access_log.h"
#include "byte_range.h"
#include "code_page.h"
#include "config_tables.h"
#include "connection_events.h"
#include "directory_listing.h"
#include "engine_reply.h"
#include "entity_tag.h"
#include "error_pages.h"
#include "file_object.h"
#include "globals.h"
#include "gzip_cache.h"
#include "os_error_detail.h"
#include "post_dispatch.h"
#include "request_routing.h"
#include "response_headers.h"
#include "static_file_sender.h"

namespace {

// The file of the request: the requested file, later the copy that is sent.
// Closed on every exit.
class RequestFile {
public:
    RequestFile() = default;
    RequestFile(const RequestFile&) = delete;
    RequestFile& operator=(const RequestFile&) = delete;
    // The destructor closes whatever file is still open on any early return.
    ~RequestFile() { Close(); }

    bool Open(const Text& path) {
        // Open closes the previous handle first, so the same object can switch from the requested
        // file to its copy.
        Close();
        return file.Open(path, kOpenRead, kShareRead) != INVALID_HANDLE_VALUE;
    }
    void Close() {
        if (file.IsOpen()) file.Close();
        file = FileObject();
    }

    FileObject file;
};

// Where the request goes once routed.
struct Answer {
    // Answer holds references to the context and route; both must outlive it, as
    // HandleGetRequest's locals do.
    ConnectionId id;
    ConnectionContext& context;
    RouteResult& route;

    Text Ip() const { return RemoteIpText(id); }
    Text Port() const { return RemotePort(id); }
    void EndWith(const ServerReply& page) const { EndWithPage(id, KeepAliveTest::kResponse, route, page); }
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

DWORD PathAttributes(const Text& path) { return GetFileAttributesW(ToWide(path).c_str()); }

// The listing answers, logs and applies its own request test.
void AnswerWithListing(const Answer& a) {
    EngineReplyChannel channel(a.id, a.context, a.route);
    const Text shown = ReplaceText(a.route.requestPath, "\\", "/");
    bool close = ListDirectory(a.route.localPath, shown, a.route.request, a.route.response, channel, g_settings);
    if (g_settings.WriteAccessLog)
        AppendAccessLog(AccessLogText(a.Ip(), a.route.request, "200", a.route.response.contentLength));
    // A listing that asked for a close disconnects before the request state is reset.
    if (close) DisconnectNow(a.id);
    ResetConnectionRequest(a.id);
}

void AnswerNotModified(const Answer& a, const DateTime& lastWrite) {
    PrepareNotModified(a.route.response, a.route.localPath, lastWrite);
    SendBytes(a.id, BuildResponseHeaders(a.route.response, g_mimeTypes));
    // The length is set to 0 after the headers are built, so it reaches only the log line and the
    // keep-alive test.
    a.route.response.contentLength = "0";
    a.WriteLogLine("304");
    // The request is reset before the keep-alive test, as in the other exits here.
    ResetConnectionRequest(a.id);
    ApplyKeepAliveTest(a.id, KeepAliveTest::kResponse, a.route.request, a.route.response);
}

void EndSentFile(const Answer& a, ReplyEnd end) {
    ResetConnectionRequest(a.id);
    switch (end) {
        case ReplyEnd::kResponseTest:
            ApplyKeepAliveTest(a.id, KeepAliveTest::kResponse, a.route.request, a.route.response);
            break;
        case ReplyEnd::kRequestTest:
            ApplyKeepAliveTest(a.id, KeepAliveTest::kRequest, a.route.request, a.route.response);
            break;
        // kClose disconnects at once instead of applying a keep-alive test.
        case ReplyEnd::kClose: DisconnectNow(a.id); break;
    }
}

// The file itself from its validators on: the 200 log line, the 304 test,
// then the whole file or its range, plain or the compressed copy. The
// requested file is still open from the look-up: its handle serves, as the
// same path opened again would.
void AnswerWithFile(const Answer& a, RequestFile& requested, const CopyChoice& copy) {
    HeaderSet& response = a.route.response;
    const Text& localPath = a.route.localPath;
    const DateTime lastWrite = requested.file.LastWriteTime();
    SetValidators(response, localPath, lastWrite);
    SetEncodingHeaders(response, copy);
    a.WriteLogLine("200");
    if (IsNotModified(a.route.request, response)) return AnswerNotModified(a, lastWrite);
    // A copy that is gone meanwhile: the file goes out plain.
    if (copy.kind == CopyKind::kSendCopy && !requested.Open(copy.copyPath)) {
        if (!requested.Open(localPath)) return a.EndWithForbidden(GetLastError());
        // With the plain file going out, the encoding headers and Vary are cleared, so the reply
        // claims no gzip.
        SetEncodingHeaders(response, CopyChoice());
        response.vary.clear();
    }
    EngineReplyChannel channel(a.id, a.context, a.route);
    ReplyEnd end = SendStaticFile(a.route.request, response, ParseRange(a.route.request.range), requested.file,
                                  channel, SendLimitsFrom(g_settings));
    // The file is closed before the request ends, so the handle is not held through the keep-alive
    // decision.
    requested.Close();
    EndSentFile(a, end);
}

void AnswerStatic(const Answer& a) {
    const Text& localPath = a.route.localPath;
    const DWORD attributes = PathAttributes(localPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && InDirectoryAttributeSet(attributes) && g_settings.DirectoryListing)
        return AnswerWithListing(a);
    // GetLastError still holds the failure of GetFileAttributesW, as no system call runs in
    // between.
    if (attributes == INVALID_FILE_ATTRIBUTES) return a.EndWithNotFound(GetLastError());
    RequestFile requested;
    if (!requested.Open(localPath)) return a.EndWithForbidden(GetLastError());
    CopyChoice copy;
    // The cache is consulted only when gzip is enabled and the response already carries gzip as
    // its encoding.
    if (g_settings.EnableGZIP && a.route.response.contentEncoding == "gzip") {
        copy = ChooseCompressedCopy(g_gzipCacheIndex, GzipCacheFolder(), localPath, requested.file,
                                    g_settings.GZIPCompressLevel);
        if (copy.kind == CopyKind::kFailed) return a.EndWithServerError(copy.failureDetail);
    }
    AnswerWithFile(a, requested, copy);
}

}  // namespace

void HandleGetRequest(ConnectionId id) {
    RouteResult route;
    if (!RouteConnectionRequest(id, KeepAliveTest::kResponse, route)) return;
    ConnectionContext* context = ContextOf(id);
    if (context == nullptr) return;
    // A handler found for the local path takes precedence over static files.
    if (const HandlerEntry* handler = FindHandler(route.localPath))
        return InvokePlugin(route, *handler, id, KeepAliveTest::kResponse);
    AnswerStatic(Answer{id, *context, route});
}
