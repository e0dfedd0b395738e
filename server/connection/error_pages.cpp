/*
 * Builds the server's own error replies. A table maps each status code to its GBK texts, detail
 * rule and close rule, and BuildErrorReply turns one entry into a complete reply. The texts are
 * converted to UTF-8 and laid into the HTML template. The page is gzip-compressed when settings
 * and client allow, and prefixed with headers whose Connection value the entry decides, with the
 * access-log text made alongside. ErrorPage400 builds its reply without a parsed request.
 */
#include "connection/error_pages.h"

#include "common/utf8_text.h"
#include "common/version.h"
#include "http/accept_encoding.h"
#include "http/html_escape.h"
#include "http/response_headers.h"
#include "process/access_log.h"
#include "static/gzip_compress.h"

namespace {

// The page template (GBK), with its placeholders %e (title), %c (content),
// %s (server name) and %v (version).
const char kTemplate[] =
    "<!DOCTYPE html><html><head><title>%e</title><meta name=\"viewport\" "
    "content=\"width=device-width,initial-scale=1\"><style>"
    "body{padding-top:30px;font-family:\"Microsoft Yahei\",\"Helvetica Neue\",Helvetica,Arial,sans-serif;"
    "font-size:14px;line-height:1.428571429;color:#333;background-color:#fff}.navbar-default{background-color:"
    "#f8f8f8;border-color:#e7e7e7}.navbar-fixed-top,.navbar-fixed-bottom{border-radius:0}"
    ".navbar-fixed-top,.navbar-fixed-bottom{position:fixed;right:0;left:0;z-index:1030;top:0}.navbar{min-height:"
    "50px;margin-bottom:20px;border:1px solid transparent}.container{padding-right:15px;padding-left:15px;"
    "margin-right:auto;margin-left:auto}.navbar-default .navbar-brand{color:#777}"
    ".navbar>.container .navbar-brand{margin-left:-20px}.navbar-brand{float:left;padding:15px 15px;font-size:"
    "18px;line-height:20px}a{color:#428bca;text-decoration:none}.post p{padding-left:10px}h2,.h2{font-size:28px}"
    "h1,h2,h3{margin-top:20px;margin-bottom:10px}footer{border-top:1px solid #eee;padding-left:15px}"
    "code{padding:2px 4px;font-size:90%;color:#c7254e;background-color:#f9f2f4;border-radius:4px}.codeblue{"
    "padding:2px 4px;font-size:90%;color:#2096F3;background-color:#f2f6f9;border-radius:4px}"
    ".phrase{background:none repeat scroll 0 0 #f8f8f8;border:1px solid #dad4d4;color:#333;font-size:9pt;"
    "margin-top:1em;margin-bottom:1em;line-height:160%;max-width:500px;border-radius:4px}"
    "</style></head><body><header class=\"navbar navbar-default navbar-fixed-top\"><div class=\"container\">"
    "<div class=\"navbar-header\"><a class=\"navbar-brand\">发生了错误</a></div></div></header>"
    "<div class=\"container\"><div class=\"post\"><div class=\"page-header\"><h2><code>%e</code></h2></div>%c"
    "</div></div>"
    "<footer><p>%s <code class=\"codeblue\">Ver. %v</code></p></footer></body></html>";

const char kServerName[] = "Varne HTTP Server";

// Decides what may follow the hint when Debug is on: nothing, the caller's detail, or the
// request's local path and then the detail.
enum DetailRule { kNoDetail, kDetail, kLocalPathAndDetail };

struct ErrorPageKind {
    int code;
    const char* statusLine;
    const char* title;
    const char* message;
    const char* hint;
    DetailRule detail;
    // Set for 400 and 503: such a page closes the connection even when the client asked to keep it
    // alive.
    bool alwaysCloses;
};

// The texts are GBK and are converted at each use.
const ErrorPageKind kPages[] = {
    {400, "400 Bad Request", "400 - Bad Request", "您的客户端提交了一个错误的 HTTP Request。",
     "可能网站管理员还没有配置此域名，请稍后再试。", kNoDetail, true},
    {403, "403 Forbidden", "403 - Forbidden", "您当前所请求的资源被禁止访问。",
     "您所请求的资源已经被设置禁止访问或者是 Web Server 没有足够的读写权限。请联系网站管理员以解决此问题。",
     kDetail, false},
    {404, "404 Not Found", "404 - Not Found", "您所请求的资源在本服务器上无法找到。",
     "您所请求的资源可能已经被移除、更名或是暂时被禁用。", kLocalPathAndDetail, false},
    {405, "405 Method Not Allowed", "405 - Method Not Allowed", "此 HTTP Request 在本服务器上不被允许。",
     "请检查您的 HTTP Request 的请求方法。", kNoDetail, false},
    {414, "414 Request-URI Too Long", "414 - Request-URI Too Long", "您的HTTP请求过长。",
     "请缩短您的 URL 长度后再次提交 HTTP Request。", kNoDetail, false},
    {500, "500 Internal Server Error", "500 - Internal Server Error", "服务器发生了错误，无法继续提供服务。",
     "服务器运行遇到了问题或是配置不正确。", kDetail, false},
    {502, "502 Bad Gateway", "502 - Bad Gateway", "服务器网关发生了错误，无法继续提供服务。",
     "网关或上游服务器遇到了问题或是配置不正确。", kDetail, false},
    {503, "503 Service Unavailable", "503 - Service Unavailable", "您暂时无法访问此服务器。",
     "服务器可能遇到了临时问题需要维护。", kNoDetail, true},
    {504, "504 Gateway Timeout", "504 - Gateway Timeout", "您暂时无法访问这个页面。",
     "已经超过了预设的网关等待时间，但是网关依然没有传回数据。", kNoDetail, false},
};

const ErrorPageKind& PageFor(int code) {
    for (const ErrorPageKind& page : kPages)
        if (page.code == code) return page;
    // The 500 entry is in the table, so this fallback ends after one more pass. A 418, for
    // example, gets the 500 page and is logged as 500.
    return PageFor(500);
}

Bytes FromGbk(const char* text) { return CodePageToUtf8(text, kGbkCodePage); }

Text PageContent(const Text& message, const Text& explanation) {
    // The explanation splits at CR LF. Fewer than two pieces give one paragraph; more give one
    // paragraph per piece inside the phrase box. The hints hold no CR LF, so only a shown detail
    // or path produces the box.
    std::vector<Bytes> pieces = SplitBytes(explanation, "\r\n");
    Text content = "<p>" + EscapeHtml(message) + "</p>\r\n";
    if (pieces.size() < 2) return content + "<p>" + EscapeHtml(explanation) + "</p>";
    content += "<div class=\"phrase\">";
    for (const Bytes& piece : pieces) content += "<p>" + EscapeHtml(piece) + "</p>";
    return content + "</div>";
}

// The explanation as UTF-8: the hint, and below it what Debug allows to show.
Text Explanation(const ErrorPageKind& page, const HeaderSet& request, const ServerSettings& settings,
                 const Text& detail) {
    Text explanation = FromGbk(page.hint);
    // A 404 in Debug with an empty detail shows no local path either, because the empty detail
    // returns before the path is added.
    if (page.detail == kNoDetail || !settings.Debug || detail.empty()) return explanation;
    if (page.detail == kLocalPathAndDetail) explanation += "\r\n" + ToUtf8(request.localPath);
    return explanation + "\r\n" + ToUtf8(detail);
}

void CompressWhenAccepted(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings) {
    // Cleared first so that a value left on the response never labels a plain body; an empty
    // compression result keeps the plain body.
    response.contentEncoding.clear();
    if (!settings.EnableGZIP || !AcceptsGzip(request.acceptEncoding)) return;
    Bytes compressed = GzipCompress(response.body, settings.GZIPCompressLevel);
    if (compressed.empty()) return;
    response.body = compressed;
    response.contentEncoding = "gzip";
}

// True when the connection ends after the page; the reply then says so.
bool SetConnectionForPage(const ErrorPageKind& page, HeaderSet& response) {
    // The comparison ignores case. For a page that may stay open, "Keep-Alive" keeps its header
    // and returns false, an empty or other value becomes "close", and "close" as sent stays
    // unchanged. A page that always closes overwrites any value.
    Text connection = ToLowerText(response.connection);
    if (!page.alwaysCloses && connection == "keep-alive") return false;
    if (page.alwaysCloses || connection != "close") response.connection = "close";
    return true;
}

}  // namespace

Bytes BuildErrorPage(const Text& title, const Text& message, const Text& explanation) {
    // The template is converted once, on first use. The title is escaped here and the content in
    // PageContent, while the name and version go in as they are.
    static const Bytes page = FromGbk(kTemplate);
    return FillPlaceholders(page, {{"%e", EscapeHtml(title)},
                                   {"%c", PageContent(message, explanation)},
                                   {"%s", kServerName},
                                   {"%v", kVersionNumber}});
}

ServerReply BuildErrorReply(int code, const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                            const Text& remoteIp, const Text& remotePort, const Text& detail) {
    const ErrorPageKind& page = PageFor(code);
    response.status = page.statusLine;
    response.contentType = "text/html; charset=utf-8";
    response.body = BuildErrorPage(FromGbk(page.title), FromGbk(page.message),
                                   Explanation(page, request, settings, detail));
    // Compression runs before Content-Length is set, so the length is that of the body as sent.
    // For HEAD the body is left out below, but the length still states it.
    CompressWhenAccepted(request, response, settings);
    response.contentLength = std::to_string(response.body.size());
    response.acceptRanges.clear();
    ServerReply reply;
    // Decided before the headers are built, since the header block carries the Connection value.
    reply.closeConnection = SetConnectionForPage(page, response);
    // An empty MIME table is passed here, while the engine replies pass g_mimeTypes.
    reply.bytes = BuildResponseHeaders(response, MimeTable());
    if (request.method != "HEAD") reply.bytes += response.body;
    reply.writeLogLine = settings.WriteAccessLog;
    // The log line uses the page's code, so it reports the status actually sent even when the
    // requested code was unknown.
    if (reply.writeLogLine)
        reply.accessLogText = AccessLogText(ClientAddressText(remoteIp, remotePort), request,
                                            std::to_string(page.code), response.contentLength);
    return reply;
}

ServerReply ErrorPage400(const ServerSettings& settings, const Text& remoteIp, const Text& remotePort,
                         bool headRequest) {
    // Both header sets are empty, so the method is not HEAD and the body is appended. For a HEAD
    // request it is cut off again by the body's length; for example, 180 header bytes plus a
    // 900-byte body are resized back to 180.
    HeaderSet request, response;
    ServerReply reply = BuildErrorReply(400, request, response, settings, remoteIp, remotePort, Text());
    if (headRequest) reply.bytes.resize(reply.bytes.size() - response.body.size());
    return reply;
}

ServerReply ErrorPage403(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail) {
    return BuildErrorReply(403, request, response, settings, remoteIp, remotePort, detail);
}

ServerReply ErrorPage404(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail) {
    return BuildErrorReply(404, request, response, settings, remoteIp, remotePort, detail);
}

// 405 and 414 take no detail, and their pages stay open when the client asked for keep-alive.
ServerReply ErrorPage405(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort) {
    return BuildErrorReply(405, request, response, settings, remoteIp, remotePort, Text());
}

ServerReply ErrorPage414(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort) {
    return BuildErrorReply(414, request, response, settings, remoteIp, remotePort, Text());
}

ServerReply ErrorPage500(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort, const Text& detail) {
    return BuildErrorReply(500, request, response, settings, remoteIp, remotePort, detail);
}


// 503 shows no detail and always closes, like 400.
ServerReply ErrorPage503(const HeaderSet& request, HeaderSet& response, const ServerSettings& settings,
                         const Text& remoteIp, const Text& remotePort) {
    return BuildErrorReply(503, request, response, settings, remoteIp, remotePort, Text());
}

