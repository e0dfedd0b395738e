/*
 * Checks ServerVariables, which answers CGI-style variable names from a ServerVarFacts holding the
 * raw request text, the parsed request fields and the server and client addresses. Most values
 * come straight from the facts, but ALL_HTTP and each HTTP_ name are built from the header lines
 * of the raw request. The tests fix which header lines count: the name must be a token, a blank
 * must follow the colon, and the value must be non-empty with no second colon and blank. Proxy
 * lines, the request line and anything after the blank line never count.
 */
#include "plugin-host/server_variables.h"

#include <gtest/gtest.h>

namespace {

// One GET request as the framing stored it and the header parser read it.
ServerVarFacts GetRequestFacts(const Text& headerLines) {
    // Each header line passed in must end in CRLF; the added CRLF closes the header block. The
    // request line says HTTP/1.0, yet SERVER_PROTOCOL is expected as HTTP/1.1, so that variable
    // does not echo the request.
    ServerVarFacts facts;
    facts.rawRequest = "GET /app/index.php?a=1&b=2 HTTP/1.0\r\n" + headerLines + "\r\n";
    facts.request.method = "GET";
    facts.request.uri = "/app/index.php?a=1&b=2";
    // The directory uses backslashes, yet SCRIPT_NAME is expected as /app/index.php, so the
    // variable turns them into slashes.
    facts.request.directory = "\\app\\";
    facts.request.fileName = "index.php";
    facts.request.query = "a=1&b=2";
    facts.request.rawQuery = "a=1&b=2";
    facts.request.host = "site1:8080";
    facts.documentRoot = "C:\\www";
    facts.localPath = "C:\\www\\app\\index.php";
    facts.remoteAddress = "10.0.0.7";
    facts.remotePort = 50123;
    facts.listenAddress = "0.0.0.0";
    facts.listenPort = 8080;
    facts.serverAdmin = "webmaster";
    return facts;
}

void ExpectVariables(const ServerVarFacts& facts, const std::vector<std::pair<const char*, Text>>& expected) {
    for (const auto& [name, value] : expected) {
        SCOPED_TRACE(name ? name : "(null)");
        // A new ServerVariables is built for each name, so no lookup depends on an earlier one.
        EXPECT_EQ(ServerVariables(facts).Value(name), value);
    }
}

}  // namespace

TEST(ServerVariable, ServerRequestScriptAndClientValues) {
    ServerVarFacts facts = GetRequestFacts("Host: site1:8080\r\nUser-Agent: x y\r\n");
    // SERVER_NAME is the Host value without its port. CONTENT_LENGTH and CONTENT_TYPE are empty
    // because a GET sets neither. SCRIPT_FILENAME, DOCUMENT_URI and PATH_TRANSLATED all give the
    // local path, and REMOTE_HOST repeats REMOTE_ADDR.
    ExpectVariables(facts, {
                               {"SERVER_SOFTWARE", "Varne/0.3.1"},
                               {"SERVER_NAME", "site1"},
                               {"SERVER_PORT", "8080"},
                               {"SERVER_PROTOCOL", "HTTP/1.1"},
                               {"SERVER_ADMIN", "webmaster"},
                               {"SERVER_ADDR", "0.0.0.0"},
                               {"LOCAL_ADDR", "0.0.0.0"},
                               {"GATEWAY_INTERFACE", "CGI/1.1"},
                               {"REDIRECT_STATUS", "200"},
                               {"REQUEST_METHOD", "GET"},
                               {"REQUEST_URI", "/app/index.php?a=1&b=2"},
                               {"QUERY_STRING", "a=1&b=2"},
                               {"CONTENT_LENGTH", ""},
                               {"CONTENT_TYPE", ""},
                               {"SCRIPT_NAME", "/app/index.php"},
                               {"SCRIPT_FILENAME", "C:\\www\\app\\index.php"},
                               {"DOCUMENT_URI", "C:\\www\\app\\index.php"},
                               {"DOCUMENT_ROOT", "C:\\www"},
                               {"PATH_TRANSLATED", "C:\\www\\app\\index.php"},
                               {"REMOTE_ADDR", "10.0.0.7"},
                               {"REMOTE_HOST", "10.0.0.7"},
                               {"REMOTE_PORT", "50123"},
                               {"HTTP_HOST", "site1:8080"},
                               {"HTTP_USER_AGENT", "x y"},
                               {"ALL_HTTP", "HTTP_HOST=site1:8080\r\nHTTP_USER_AGENT=x y"},
                               {"RAW_HTTP", facts.rawRequest},
                           });
}

TEST(ServerVariable, UnknownNamesGiveTheEmptyText) {
    ServerVarFacts facts = GetRequestFacts("Host: site1\r\n");
    // Names match only in full and case-sensitively. A lower-case name, HTTP_ with nothing after
    // it, a header that was not sent, the empty name and a null name all give the empty text
    // instead of failing.
    ExpectVariables(facts, {{"server_name", ""},
                            {"PATH_INFO", ""},
                            {"HTTP_", ""},
                            {"HTTP_ACCEPT", ""},
                            {"HTTP_host", ""},
                            {"", ""},
                            {nullptr, ""}});
}

TEST(ServerVariable, HeaderLinesThatCountAndThoseThatDoNot) {
    const struct {
        const char* what;
        const char* lines;
        const char* allHttp;
    } cases[] = {
        {"names upper-cased, values kept", "X-Forwarded-For: 1.2.3.4, Proxy A\r\n",
         "HTTP_X_FORWARDED_FOR=1.2.3.4, Proxy A"},
        {"no blank after the colon", "Content-Type:text/plain\r\nA: 1\r\n", "HTTP_A=1"},
        {"empty value", "A: \r\nB: 2\r\n", "HTTP_B=2"},
        // ": " twice with nothing between: two pieces, the second empty.
        {"empty value before a second colon and blank", "A: : \r\nB: 2\r\n", "HTTP_B=2"},
        {"value holding a second colon and blank", "A: b: c\r\nB: 2\r\n", "HTTP_B=2"},
        {"repeated line: all in ALL_HTTP", "Cookie: a=1\r\nCookie: b=2\r\n", "HTTP_COOKIE=a=1\r\nHTTP_COOKIE=b=2"},
        {"no line counts", "Nothing here\r\n", ""},
        // A Proxy line would become HTTP_PROXY, which CGI programs take as their proxy.
        {"Proxy line", "Proxy: http://evil:1\r\nproxy: http://evil:2\r\nA: 1\r\n", "HTTP_A=1"},
        {"names that are not tokens", "Bad Name: 1\r\nNa/me: 2\r\n\xD6\xD0: 3\r\n(x): 4\r\nA: 1\r\n", "HTTP_A=1"},
        {"token characters", "X!#$%&'*+.^_`|~9: v\r\n", "HTTP_X!#$%&'*+.^_`|~9=v"},
        // Bytes after the blank line belong to no header line of this request.
        {"after the blank line", "A: 1\r\n\r\nB: 2\r\n", "HTTP_A=1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ServerVariables(GetRequestFacts(c.lines)).Value("ALL_HTTP"), c.allHttp);
    }
    // An HTTP_ lookup gives the first of repeated lines while ALL_HTTP holds them all. A Proxy
    // line cannot be reached by name either, and CONTENT_TYPE comes from the parsed request field,
    // since the Content-Type line here has no blank and does not count.
    ServerVarFacts facts = GetRequestFacts("Cookie: a=1\r\nCookie: b=2\r\nProxy: http://evil\r\nContent-Type:a/b\r\n");
    facts.request.contentType = "a/b";
    ExpectVariables(facts,
                    {{"HTTP_COOKIE", "a=1"}, {"HTTP_PROXY", ""}, {"HTTP_CONTENT_TYPE", ""}, {"CONTENT_TYPE", "a/b"}});
}

TEST(ServerVariable, RequestLineNeverCounts) {
    ServerVarFacts facts = GetRequestFacts("A: 1\r\n");
    // The request line holds ": " yet yields no variable, because header lines start only after
    // the first CRLF.
    facts.rawRequest = "GET /x: y HTTP/1.1\r\nA: 1\r\n\r\n";
    EXPECT_EQ(ServerVariables(facts).Value("ALL_HTTP"), "HTTP_A=1");
    EXPECT_EQ(ServerVariables(facts).Value("HTTP_GET /X"), "");
}

// PATH_TRANSLATED drops the doubled backslash that follows a drive root but keeps it under a
// folder root that ends in a backslash. In every case here, DOCUMENT_ROOT, SCRIPT_FILENAME and
// DOCUMENT_URI pass through exactly as given.
TEST(ServerVariable, PathsOfTheDocumentRootAndTheLocalPath) {
    const struct {
        const char* what;
        const char* root;
        const char* localPath;
        const char* translated;
    } cases[] = {
        {"drive root", "D:\\", "D:\\\\a\\b.php", "D:\\a\\b.php"},
        {"folder root ending in a backslash", "D:\\www\\", "D:\\www\\\\a\\b.php", "D:\\www\\\\a\\b.php"},
        // The two are kept apart, so a comma in either changes nothing.
        {"comma in the root", "D:\\a,b", "D:\\a,b\\c.php", "D:\\a,b\\c.php"},
        {"comma in the path", "D:\\w", "D:\\w\\evil.jpg,x.php", "D:\\w\\evil.jpg,x.php"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ServerVarFacts facts = GetRequestFacts("");
        facts.documentRoot = c.root;
        facts.localPath = c.localPath;
        ExpectVariables(facts, {{"DOCUMENT_ROOT", c.root},
                                {"SCRIPT_FILENAME", c.localPath},
                                {"DOCUMENT_URI", c.localPath},
                                {"PATH_TRANSLATED", c.translated}});
    }
}

// Both content lengths in the facts are set to 10 here. The Host value h has no port to strip, and
// HTTP_CONTENT_LENGTH comes from the raw header line.
TEST(ServerVariable, PostRequestWithoutQuery) {
    ServerVarFacts facts = GetRequestFacts("");
    facts.rawRequest =
        "POST /up/save.php HTTP/1.1\r\nHost: h\r\nContent-Length: 10\r\nContent-Type: text/plain\r\n\r\n";
    facts.request.method = "POST";
    facts.request.uri = "/up/save.php";
    facts.request.directory = "\\up\\";
    facts.request.fileName = "save.php";
    facts.request.query = "";
    facts.request.rawQuery = "";
    facts.request.host = "h";
    facts.request.contentType = "text/plain";
    facts.request.contentLength = "10";
    facts.contentLength = "10";
    ExpectVariables(facts, {{"REQUEST_METHOD", "POST"},
                            {"REQUEST_URI", "/up/save.php"},
                            {"QUERY_STRING", ""},
                            {"SERVER_NAME", "h"},
                            {"SCRIPT_NAME", "/up/save.php"},
                            {"CONTENT_LENGTH", "10"},
                            {"CONTENT_TYPE", "text/plain"},
                            {"HTTP_CONTENT_LENGTH", "10"},
                            {"RAW_HTTP", facts.rawRequest}});
}

// QUERY_STRING takes rawQuery, the percent-encoded form, not the decoded query.
TEST(ServerVariable, QueryStringIsTheQueryAsSent) {
    ServerVarFacts facts = GetRequestFacts("");
    facts.request.query = "name=a b&x=%";
    facts.request.rawQuery = "name=a%20b&x=%25";
    EXPECT_EQ(ServerVariables(facts).Value("QUERY_STRING"), "name=a%20b&x=%25");
}

// REQUEST_URI joins the script path with rawQuery; the query inside request.uri, a=1&b=2, is not
// used.
TEST(ServerVariable, RequestUriKeepsTheQueryAsSent) {
    ServerVarFacts facts = GetRequestFacts("");
    facts.request.query = "a=&&b=+";
    facts.request.rawQuery = "a=%26&b=%2B";
    EXPECT_EQ(ServerVariables(facts).Value("REQUEST_URI"), "/app/index.php?a=%26&b=%2B");
    EXPECT_EQ(ServerVariables(facts).Value("QUERY_STRING"), "a=%26&b=%2B");
}
