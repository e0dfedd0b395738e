/*
 * Checks the HTML error replies byte for byte. The expected page is rebuilt here on its own terms,
 * from a UTF-8 copy of the template and of the nine pages' texts. Each reply is split at the end
 * of its headers, with the Date value masked, so that whole header blocks can be compared. The
 * fixture holds the settings and the request and response header sets; BuildErrorReply and the
 * ErrorPageNNN helpers read these, and they also write into the response set. The cases cover
 * debug detail, HTML escaping, HEAD, gzip, the Connection header, access-log text and the system
 * code page.
 */
#include "connection/error_pages.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstdlib>
#include <regex>

#include "common/code_page.h"
#include "support/gunzip.h"

namespace {

// The page template and the nine pages' texts, as UTF-8.
const char kTemplateUtf8[] =
    u8"<!DOCTYPE html><html><head><title>%e</title><meta name=\"viewport\" content=\"width=device-width,initial-scale=1\"><style>"
    u8"body{padding-top:30px;font-family:\"Microsoft Yahei\",\"Helvetica Neue\",Helvetica,Arial,sans-serif;font-size:14px;line-height:1.428571429;color:#333;background-color:#fff}.navbar-default{background-color:#f8f8f8;border-color:#e7e7e7}.navbar-fixed-top,.navbar-fixed-bottom{border-radius:0}"
    u8".navbar-fixed-top,.navbar-fixed-bottom{position:fixed;right:0;left:0;z-index:1030;top:0}.navbar{min-height:50px;margin-bottom:20px;border:1px solid transparent}.container{padding-right:15px;padding-left:15px;margin-right:auto;margin-left:auto}.navbar-default .navbar-brand{color:#777}"
    u8".navbar>.container .navbar-brand{margin-left:-20px}.navbar-brand{float:left;padding:15px 15px;font-size:18px;line-height:20px}a{color:#428bca;text-decoration:none}.post p{padding-left:10px}h2,.h2{font-size:28px}h1,h2,h3{margin-top:20px;margin-bottom:10px}footer{border-top:1px solid #eee;padding-left:15px}"
    u8"code{padding:2px 4px;font-size:90%;color:#c7254e;background-color:#f9f2f4;border-radius:4px}.codeblue{padding:2px 4px;font-size:90%;color:#2096F3;background-color:#f2f6f9;border-radius:4px}"
    u8".phrase{background:none repeat scroll 0 0 #f8f8f8;border:1px solid #dad4d4;color:#333;font-size:9pt;margin-top:1em;margin-bottom:1em;line-height:160%;max-width:500px;border-radius:4px}"
    u8"</style></head><body><header class=\"navbar navbar-default navbar-fixed-top\"><div class=\"container\"><div class=\"navbar-header\"><a class=\"navbar-brand\">发生了错误</a></div></div></header>"
    u8"<div class=\"container\"><div class=\"post\"><div class=\"page-header\"><h2><code>%e</code></h2></div>%c</div></div>"
    u8"<footer><p>%s <code class=\"codeblue\">Ver. %v</code></p></footer></body></html>";

// The fixed texts of one error page: its status line, its title (which fills both %e
// placeholders), and the message and hint paragraphs.
struct PageTexts {
    int code;
    const char* statusLine;
    const char* title;
    const char* message;
    const char* hint;
};
const PageTexts kPageTexts[] = {
    {400, "400 Bad Request", "400 - Bad Request", u8"您的客户端提交了一个错误的 HTTP Request。",
     u8"可能网站管理员还没有配置此域名，请稍后再试。"},
    {403, "403 Forbidden", "403 - Forbidden", u8"您当前所请求的资源被禁止访问。",
     u8"您所请求的资源已经被设置禁止访问或者是 Web Server 没有足够的读写权限。请联系网站管理员以解决此问题。"},
    {404, "404 Not Found", "404 - Not Found", u8"您所请求的资源在本服务器上无法找到。",
     u8"您所请求的资源可能已经被移除、更名或是暂时被禁用。"},
    {405, "405 Method Not Allowed", "405 - Method Not Allowed", u8"此 HTTP Request 在本服务器上不被允许。",
     u8"请检查您的 HTTP Request 的请求方法。"},
    {414, "414 Request-URI Too Long", "414 - Request-URI Too Long", u8"您的HTTP请求过长。",
     u8"请缩短您的 URL 长度后再次提交 HTTP Request。"},
    {500, "500 Internal Server Error", "500 - Internal Server Error", u8"服务器发生了错误，无法继续提供服务。",
     u8"服务器运行遇到了问题或是配置不正确。"},
    {502, "502 Bad Gateway", "502 - Bad Gateway", u8"服务器网关发生了错误，无法继续提供服务。",
     u8"网关或上游服务器遇到了问题或是配置不正确。"},
    {503, "503 Service Unavailable", "503 - Service Unavailable", u8"您暂时无法访问此服务器。",
     u8"服务器可能遇到了临时问题需要维护。"},
    {504, "504 Gateway Timeout", "504 - Gateway Timeout", u8"您暂时无法访问这个页面。",
     u8"已经超过了预设的网关等待时间，但是网关依然没有传回数据。"},
};

// Finds a page's texts by status code. An unknown code records a test failure and falls back to
// the 400 entry, so the caller still gets a valid reference.
const PageTexts& TextsOf(int code) {
    for (const PageTexts& t : kPageTexts)
        if (t.code == code) return t;
    ADD_FAILURE() << "no page " << code;
    return kPageTexts[0];
}

// The template's placeholders are known positions: split the template there.
std::string ExpectedPage(const std::string& title, const std::string& content) {
    std::string page = kTemplateUtf8;
    // %e appears twice, in the title and in the heading, so the second search starts two bytes
    // after the first match; every other placeholder appears once.
    size_t e1 = page.find("%e"), e2 = page.find("%e", e1 + 2), c = page.find("%c"), s = page.find("%s"),
           v = page.find("%v");
    // %s and %v are filled with the fixed server name and version, the same on every page.
    return page.substr(0, e1) + title + page.substr(e1 + 2, e2 - e1 - 2) + title + page.substr(e2 + 2, c - e2 - 2) +
           content + page.substr(c + 2, s - c - 2) + "Varne HTTP Server" + page.substr(s + 2, v - s - 2) + "0.3.1" +
           page.substr(v + 2);
}

// The page content when no detail is shown: the message and the hint as two paragraphs joined by
// CRLF.
std::string TwoParagraphs(const PageTexts& t) {
    return "<p>" + std::string(t.message) + "</p>\r\n<p>" + t.hint + "</p>";
}

// The page content when a detail is shown: the message, then a phrase box with one paragraph per
// given line; the cases pass the hint as the first line.
std::string PhraseBlock(const PageTexts& t, std::initializer_list<std::string> lines) {
    std::string content = "<p>" + std::string(t.message) + "</p>\r\n<div class=\"phrase\">";
    for (const std::string& line : lines) content += "<p>" + line + "</p>";
    return content + "</div>";
}

struct SplitReply {
    std::string head;  // header block with the Date value masked as "*"
    std::string body;
};

// Cuts a reply just after its first blank line and returns the header block and the body
// separately.
SplitReply Split(const Bytes& bytes) {
    size_t end = bytes.find("\r\n\r\n");
    EXPECT_NE(end, std::string::npos);
    std::string head = bytes.substr(0, end + 4);
    // The Date value must be in the fixed GMT form with English day and month abbreviations. Any
    // other form fails the search and stays unmasked, so the later header comparison fails too.
    std::regex date("\r\nDate: (Sun|Mon|Tue|Wed|Thu|Fri|Sat), \\d\\d [A-Z][a-z][a-z] \\d{4} \\d\\d:\\d\\d:\\d\\d GMT\r\n");
    EXPECT_TRUE(std::regex_search(head, date)) << head;
    // The Date value is replaced with "*", so header blocks can be compared exactly across runs.
    return {std::regex_replace(head, date, "\r\nDate: *\r\n"), bytes.substr(end + 4)};
}

class ErrorPages : public ::testing::Test {
protected:
    // Fixture defaults: debug, gzip and the access log are on, the request is a GET of
    // \docs\a.html, and the response asks for keep-alive. Tests change these before calling Page.
    ErrorPages() {
        settings.Debug = true;
        settings.EnableGZIP = true;
        settings.WriteAccessLog = true;
        settings.GZIPCompressLevel = 3;
        request.method = "GET";
        request.directory = "\\docs\\";
        request.fileName = "a.html";
        request.userAgent = "curl/8.0";
        request.localPath = "C:\\site\\docs\\a.html";
        response.connection = "Keep-Alive";
    }

    // Each page other than 400 is built through BuildErrorReply with a fixed client address and
    // port; these two begin the access-log text.
    ServerReply Page(int code, const Text& detail = Text()) {
        return BuildErrorReply(code, request, response, settings, "10.0.0.9", "50000", detail);
    }

    ServerSettings settings;
    HeaderSet request;
    // BuildErrorReply writes into this set; later checks read its body, status and contentLength.
    HeaderSet response;
};

}  // namespace

TEST_F(ErrorPages, EveryPageByteForByte) {
    for (const PageTexts& t : kPageTexts) {
        SCOPED_TRACE(t.code);
        // The response set is renewed each round, because the previous page wrote its own fields
        // into it.
        HeaderSet fresh;
        response = fresh;
        response.connection = "Keep-Alive";
        // The 400 page takes no request or response set, only the settings, the client and a HEAD
        // flag, so it needs its own call.
        ServerReply reply = t.code == 400 ? ErrorPage400(settings, "10.0.0.9", "50000", false) : Page(t.code);
        std::string page = ExpectedPage(t.title, TwoParagraphs(t));
        // 400 and 503 replies close the connection and send "close", whatever the response set
        // asked for.
        bool closes = t.code == 400 || t.code == 503;
        SplitReply split = Split(reply.bytes);
        EXPECT_EQ(split.head, std::string("HTTP/1.1 ") + t.statusLine +
                                  "\r\nServer: Varne/0.3.1\r\nDate: *\r\n"
                                  "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                  std::to_string(page.size()) + "\r\nConnection: " +
                                  (closes ? "close" : "Keep-Alive") + "\r\n\r\n");
        EXPECT_EQ(split.body, page);
        EXPECT_EQ(reply.closeConnection, closes);
        EXPECT_TRUE(reply.writeLogLine);
        // The 400 log line has an empty method and path and an empty user agent. Other pages log
        // the path with forward slashes: "\docs\" plus "a.html" becomes "/docs/a.html". The logged
        // size is the length of the page.
        std::string request = t.code == 400 ? "\"  HTTP/1.1\" " : "\"GET /docs/a.html HTTP/1.1\" ";
        std::string agent = t.code == 400 ? "\"\"" : "\"curl/8.0\"";
        EXPECT_EQ(reply.accessLogText, "10.0.0.9:50000 " + request + std::to_string(t.code) + " " +
                                           std::to_string(page.size()) + " " + agent);
    }
}

TEST_F(ErrorPages, TemplateIsTheFixedText) {
    // With all three texts empty, the page is the bare template with only the fixed name and
    // version filled in.
    std::string page = BuildErrorPage("", "", "");
    EXPECT_EQ(page, ExpectedPage("", "<p></p>\r\n<p></p>"));
    // 1739 bytes in GBK; the five-character heading takes five bytes more in UTF-8
    // and the five placeholders (10 bytes) become the inserted texts.
    EXPECT_EQ(page.size(), 1739u + 5 - 10 + std::string("<p></p>\r\n<p></p>Varne HTTP Server0.3.1").size());
}

TEST_F(ErrorPages, NamedPagesAnswerTheirCodes) {
    struct Case {
        const char* statusLine;
        ServerReply reply;
    } cases[] = {
        {"400 Bad Request", ErrorPage400(settings, "1.1.1.1", "1", false)},
        {"403 Forbidden", ErrorPage403(request, response, settings, "1.1.1.1", "1", "d")},
        {"404 Not Found", ErrorPage404(request, response, settings, "1.1.1.1", "1", "d")},
        {"405 Method Not Allowed", ErrorPage405(request, response, settings, "1.1.1.1", "1")},
        {"414 Request-URI Too Long", ErrorPage414(request, response, settings, "1.1.1.1", "1")},
        {"500 Internal Server Error", ErrorPage500(request, response, settings, "1.1.1.1", "1", "d")},
        {"502 Bad Gateway", BuildErrorReply(502, request, response, settings, "1.1.1.1", "1", "d")},
        {"503 Service Unavailable", ErrorPage503(request, response, settings, "1.1.1.1", "1")},
        {"504 Gateway Timeout", BuildErrorReply(504, request, response, settings, "1.1.1.1", "1", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statusLine);
        // rfind from position 0 checks that the reply starts with the status line. ErrorPage405,
        // ErrorPage414 and ErrorPage503 take no detail argument.
        EXPECT_EQ(c.reply.bytes.rfind(std::string("HTTP/1.1 ") + c.statusLine + "\r\n", 0), 0u);
    }
}

TEST_F(ErrorPages, DebugShowsTheDetail) {
    const Text osDetail = "OS信息 : (2) The system cannot find the file specified.\r\n";
    const std::string osLine = u8"OS信息 : (2) The system cannot find the file specified.";
    const std::string path = "C:\\site\\docs\\a.html";
    struct Case {
        const char* name;
        int code;
        bool debug;
        Text detail;
        std::string content;
    } cases[] = {
        {"404 with debug: hint, local path, detail", 404, true, osDetail,
         PhraseBlock(TextsOf(404), {TextsOf(404).hint, path, osLine})},
        {"404 without debug", 404, false, osDetail, TwoParagraphs(TextsOf(404))},
        {"404 with an empty detail", 404, true, "", TwoParagraphs(TextsOf(404))},
        {"500 with debug: no local path", 500, true, "first\r\nsecond",
         PhraseBlock(TextsOf(500), {TextsOf(500).hint, "first", "second"})},
        {"403 keeps an inner empty line", 403, true, "a\r\n\r\nb",
         PhraseBlock(TextsOf(403), {TextsOf(403).hint, "a", "", "b"})},
        {"502 with debug", 502, true, "upstream said no", PhraseBlock(TextsOf(502), {TextsOf(502).hint,
                                                                                       "upstream said no"})},
        {"503 never shows a detail", 503, true, "plug-in message", TwoParagraphs(TextsOf(503))},
        {"504 never shows a detail", 504, true, "plug-in message", TwoParagraphs(TextsOf(504))},
        {"405 never shows a detail", 405, true, "x", TwoParagraphs(TextsOf(405))},
        {"414 never shows a detail", 414, true, "x", TwoParagraphs(TextsOf(414))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        settings.Debug = c.debug;
        ServerReply reply = Page(c.code, c.detail);
        EXPECT_EQ(Split(reply.bytes).body, ExpectedPage(TextsOf(c.code).title, c.content));
    }
}

TEST_F(ErrorPages, InsertedTextsAreEscapedAndNeverFilledAgain) {
    // Both the local path and the detail come out HTML-escaped: <, >, &, single quotes and double
    // quotes become entities. Text that looks like a placeholder stays literal, which shows that
    // inserted text is not searched for placeholders again.
    request.localPath = "C:\\site\\<script>alert('x')</script>&.html";
    ServerReply reply = Page(404, "detail %s %v %e %c \"q\" <b>");
    const PageTexts& t = TextsOf(404);
    EXPECT_EQ(Split(reply.bytes).body,
              ExpectedPage(t.title, PhraseBlock(t, {t.hint, "C:\\site\\&lt;script&gt;alert(&#39;x&#39;)&lt;/script&gt;&amp;.html",
                                                    "detail %s %v %e %c &quot;q&quot; &lt;b&gt;"})));
}

TEST_F(ErrorPages, HeadGetsTheHeaderBlockOfTheWholePage) {
    // A HEAD reply carries only headers. Its Content-Length and logged size are still those of the
    // full page, and the page still lands in response.body.
    request.method = "HEAD";
    ServerReply reply = Page(404);
    std::string page = ExpectedPage(TextsOf(404).title, TwoParagraphs(TextsOf(404)));
    SplitReply split = Split(reply.bytes);
    EXPECT_EQ(split.body, "");
    EXPECT_NE(split.head.find("\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(reply.accessLogText, "10.0.0.9:50000 \"HEAD /docs/a.html HTTP/1.1\" 404 " +
                                       std::to_string(page.size()) + " \"curl/8.0\"");
    EXPECT_EQ(response.body, page);
}

TEST_F(ErrorPages, The400PageToHeadHasNoBody) {
    const Bytes page = ExpectedPage(TextsOf(400).title, TwoParagraphs(TextsOf(400)));
    EXPECT_EQ(Split(ErrorPage400(settings, "10.0.0.9", "50000", false).bytes).body, page);
    // true marks a HEAD request: the same headers and length are sent, with no body.
    ServerReply head = ErrorPage400(settings, "10.0.0.9", "50000", true);
    auto split = Split(head.bytes);
    EXPECT_EQ(split.body, "");
    EXPECT_NE(split.head.find("\r\nContent-Length: " + std::to_string(page.size()) + "\r\n"), std::string::npos);
    EXPECT_EQ(head.accessLogText, "10.0.0.9:50000 \"  HTTP/1.1\" 400 " + std::to_string(page.size()) + " \"\"");
}

TEST_F(ErrorPages, CompressedOnlyWhenGzipIsAccepted) {
    struct Case {
        const char* acceptEncoding;
        bool enableGzip;
        bool compressed;
    } cases[] = {
        {"gzip", true, true},
        {"deflate, GZIP, br", true, true},
        {"identity", true, false},
        {"gzip;q=0", true, false},
        {"", true, false},
        {"gzip", false, false},
    };
    // The body is compared after gunzip when compressed. Content-Length, the response
    // contentLength and the logged size all use the length actually sent.
    const std::string page = ExpectedPage(TextsOf(404).title, TwoParagraphs(TextsOf(404)));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.acceptEncoding + std::string(c.enableGzip ? " on" : " off"));
        settings.EnableGZIP = c.enableGzip;
        request.acceptEncoding = c.acceptEncoding;
        response = HeaderSet();
        response.connection = "Keep-Alive";
        // The page makes its own choice about gzip. When it does not compress, no Content-Encoding
        // header is sent even though this slot says gzip.
        response.contentEncoding = "gzip";  // as the router leaves it for a gzip client
        ServerReply reply = Page(404);
        SplitReply split = Split(reply.bytes);
        EXPECT_EQ(c.compressed ? Gunzip(split.body) : split.body, page);
        // When compressing, Content-Encoding comes before Content-Length and Vary comes after it.
        std::string expectedHead = "HTTP/1.1 404 Not Found\r\nServer: Varne/0.3.1\r\nDate: *\r\n"
                                   "Content-Type: text/html; charset=utf-8\r\n";
        if (c.compressed) expectedHead += "Content-Encoding: gzip\r\n";
        expectedHead += "Content-Length: " + std::to_string(split.body.size()) + "\r\n";
        if (c.compressed) expectedHead += "Vary: Accept-Encoding\r\n";
        expectedHead += "Connection: Keep-Alive\r\n\r\n";
        EXPECT_EQ(split.head, expectedHead);
        EXPECT_EQ(response.contentLength, std::to_string(split.body.size()));
        EXPECT_EQ(reply.accessLogText, "10.0.0.9:50000 \"GET /docs/a.html HTTP/1.1\" 404 " +
                                           std::to_string(split.body.size()) + " \"curl/8.0\"");
    }
}

TEST_F(ErrorPages, FourHundredNeverCompressesAndHasOnlyItsOwnHeaders) {
    settings.EnableGZIP = true;
    ServerReply reply = ErrorPage400(settings, "10.0.0.9", "50000", false);
    std::string page = ExpectedPage(TextsOf(400).title, TwoParagraphs(TextsOf(400)));
    // Server is followed directly by Date. With gzip enabled, the 400 head below still has neither
    // Content-Encoding nor Vary.
    EXPECT_EQ(reply.bytes.substr(0, reply.bytes.find("\r\nDate: ")), "HTTP/1.1 400 Bad Request\r\nServer: Varne/0.3.1");
    EXPECT_EQ(Split(reply.bytes).head, "HTTP/1.1 400 Bad Request\r\nServer: Varne/0.3.1\r\nDate: *\r\n"
                                       "Content-Type: text/html; charset=utf-8\r\nContent-Length: " +
                                           std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n");
    EXPECT_TRUE(reply.closeConnection);
}

TEST_F(ErrorPages, AReplyFollowedByClosingSaysSo) {
    struct Case {
        int code;
        const char* connection;
        bool closes;
        const char* header;
    } cases[] = {
        {404, "Keep-Alive", false, "Keep-Alive"},
        {404, "keep-alive", false, "keep-alive"},
        {404, "close", true, "close"},
        {404, "Close", true, "Close"},
        {404, "", true, "close"},
        {404, "upgrade", true, "close"},
        {503, "Keep-Alive", true, "close"},
        {500, "Keep-Alive", false, "Keep-Alive"},
    };
    // A keep-alive value in any case is echoed and keeps the connection open. "close" in any case
    // is echoed and closes it. An empty or other value closes the connection and is written as
    // "close". 503 closes whatever the value; 500 does not.
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.code) + " " + c.connection);
        response = HeaderSet();
        response.connection = c.connection;
        ServerReply reply = Page(c.code);
        EXPECT_EQ(reply.closeConnection, c.closes);
        EXPECT_NE(Split(reply.bytes).head.find(std::string("\r\nConnection: ") + c.header + "\r\n"), std::string::npos);
    }
}

TEST_F(ErrorPages, ResponseSlotsThatThePageOwnsAreReset) {
    // The page replaces the caller's Accept-Ranges and Content-Type with its own, while the
    // caller's Cache-Control is still sent. The response set's status is set to the page's status
    // line.
    response.acceptRanges = "bytes";
    response.contentType = "image/png";
    response.contentLength = "99";
    response.cacheControl = "no-cache";
    ServerReply reply = Page(403);
    std::string head = Split(reply.bytes).head;
    EXPECT_EQ(head.find("Accept-Ranges"), std::string::npos);
    EXPECT_EQ(head.find("image/png"), std::string::npos);
    EXPECT_NE(head.find("\r\nCache-Control: no-cache\r\n"), std::string::npos);  // the caller's slot goes out
    EXPECT_EQ(response.status, "403 Forbidden");
}

TEST_F(ErrorPages, NoLogTextWhenTheAccessLogIsOff) {
    // With the access log off, no log line is requested and no log text is built.
    settings.WriteAccessLog = false;
    ServerReply reply = Page(404);
    EXPECT_FALSE(reply.writeLogLine);
    EXPECT_EQ(reply.accessLogText, "");
}

TEST_F(ErrorPages, LogTextEscapesControlBytes) {
    // The CR and LF of the user agent must not reach the log text, so one request cannot start a
    // second log line.
    request.userAgent = "x\r\nforged";
    EXPECT_EQ(Page(404).accessLogText.find_first_of("\r\n"), std::string::npos);
}

TEST_F(ErrorPages, DetailInTheSystemCodePage) {
    // The detail is built from wide text in the system code page. The page must give it back as
    // UTF-8 with its angle brackets escaped.
    Text detail = FromWide(L"caf\u00e9 <1>");
    EXPECT_EQ(Split(Page(500, detail).bytes).body,
              ExpectedPage(TextsOf(500).title, PhraseBlock(TextsOf(500), {TextsOf(500).hint, u8"caf\u00e9 &lt;1&gt;"})));
}

// The page tests run a second time under another code page (see the test
// list); this one tells that the run really has it.
TEST(ErrorPagesCodePage, RunsUnderTheCodePageAskedFor) {
    // The variable names the code page number the run expects; when it is unset the test is
    // skipped, so an ordinary run passes.
    const char* wanted = std::getenv("VARNE_EXPECT_ACP");
    if (wanted == nullptr) GTEST_SKIP() << "runs only in the second run";
    EXPECT_EQ(GetACP(), static_cast<UINT>(std::atoi(wanted)));
}
