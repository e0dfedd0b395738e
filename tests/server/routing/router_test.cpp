/*
 * Tests RouteRequestIn, which parses a raw request and picks a site from g_virtualHosts by its
 * Host header. It then maps the target to a local path under that site's document root, tries
 * default pages, and sets an outcome such as routed, bad request, forbidden, not found, too long
 * or unavailable. The RouterTest fixture builds a real folder tree in a TempDir, so folder checks
 * and short names run against the file system. It saves g_settings and clears g_virtualHosts
 * around each test because the router reads both globals. IsBelowRoot and InDirectoryAttributeSet
 * are also called directly.
 */
#include "routing/router.h"

#include <gtest/gtest.h>

#include "process/globals.h"
#include "support/temp_dir.h"

namespace {

// A program folder with two sites:
//   www\        index.html, a.txt, both\ (index.html, index.htm), empty\, 中文\ (index.html), 乗\ (index.htm)
//   other\      index.htm
//   secret.txt  beside the sites, never reachable
class RouterTest : public ::testing::Test {
protected:
    // CreateDirectoryA makes one level at a time, so every parent comes before its children in the
    // folder list. One folder name has a second byte equal to the backslash code, so it tests how
    // separators are found.
    void SetUp() override {
        saved_ = g_settings;
        g_virtualHosts.clear();
        for (const char* folder : {"www", "www\\both", "www\\empty", "www\\\xD6\xD0\xCE\xC4", "www\\\x81\x5C",
                                   "other", "WebRoot", "WebRoot\\sub"})
            CreateDirectoryA(dir_.File(folder).c_str(), nullptr);
        for (const char* file : {"www\\index.html", "www\\a.txt", "www\\both\\index.html", "www\\both\\index.htm",
                                 "www\\\xD6\xD0\xCE\xC4\\index.html", "www\\\x81\x5C\\index.htm", "other\\index.htm",
                                 "secret.txt"})
            dir_.Write(file, "x");
    }
    // Restores the saved settings and empties the site list so no test sees another test's sites
    // or limits.
    void TearDown() override {
        g_settings = saved_;
        g_virtualHosts.clear();
    }
    void AddSite(const std::string& host, const std::string& folder, const std::string& pages = "index.php,index.html,index.htm") {
        // The site's ini file and document root both lie in the temp folder; the root has no
        // trailing separator unless a test adds one.
        g_virtualHosts.push_back({dir_.File(host + ".ini"), host, dir_.File(folder), pages, "exec"});
    }
    // hostIndex counts from one in this list, so www is 1 and other is 2. The duplicate www entry
    // at 3 is never chosen because the earlier entry matches first.
    void AddSites() {
        AddSite("www.example.com", "www");
        AddSite("other.example.com", "other");
        AddSite("www.example.com", "other");   // a second site with the same host never answers
    }
    // live is compared with g_settings.Connections. The request head is closed with the blank line
    // so the parser sees a complete head.
    RouteResult Route(const std::string& target, const std::string& headers = "Host: www.example.com\r\n",
                      int64_t live = 1) {
        RouteResult result;
        RouteRequestIn(dir_.Path(), "GET " + target + " HTTP/1.1\r\n" + headers + "\r\n", live, result);
        return result;
    }
    TempDir dir_;
    ServerSettings saved_;
};

}  // namespace

TEST_F(RouterTest, VirtualHostByHostName) {
    AddSites();
    const struct {
        const char* host;
        RouteOutcome outcome;
        int index;
    } cases[] = {
        {"Host: www.example.com\r\n", RouteOutcome::kRouted, 1},
        {"Host: www.example.com:8080\r\n", RouteOutcome::kRouted, 1},
        {"Host: WWW.Example.COM\r\n", RouteOutcome::kRouted, 1},   // host names ignore letter case
        {"host:other.example.com\r\n", RouteOutcome::kRouted, 2},
        {"Host: unknown.example.com\r\n", RouteOutcome::kBadRequest, 0},
        {"Host: www.example.com.evil\r\n", RouteOutcome::kBadRequest, 0},
        {"User-Agent: no host\r\n", RouteOutcome::kBadRequest, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.host);
        RouteResult r = Route("/", c.host);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.hostIndex, c.index);
        // Refused cases choose no site, so there is nothing to compare.
        if (c.index == 0) continue;
        EXPECT_EQ(r.virtualHost.host, g_virtualHosts[c.index - 1].host);
        EXPECT_EQ(r.documentRoot, g_virtualHosts[c.index - 1].docRoot);
    }
}

TEST_F(RouterTest, LocalPathsAndDefaultPages) {
    AddSites();
    std::string www = dir_.File("www");
    // Roots that end in a separator: a folder and a whole drive.
    g_virtualHosts.push_back({dir_.File("slash.ini"), "slash.example.com", www + "\\", "index.html", "exec"});
    // Keeps the drive letter, the colon and the backslash of the temp path, for example "C:\" from
    // "C:\x\y".
    const std::string drive = www.substr(0, 3);
    g_virtualHosts.push_back({dir_.File("drive.ini"), "drive.example.com", drive, "index.html", "exec"});
    // Pages are tried in the site's order: www\both holds index.html and index.htm and gets
    // index.html because it comes first in "index.php,index.html,index.htm". www\empty has no page
    // and maps to the folder itself. A missing file still routes so the caller can answer 404. The
    // query is dropped before decoding, and "/both" without a slash still gets the default page.
    const struct {
        const char* target;
        std::string localPath;
        const char* requestPath;
        // The default member initializer lets most cases leave out the host.
        const char* host = "www.example.com";
    } cases[] = {
        {"/", www + "\\index.html", "\\"},
        {"/a.txt", www + "\\a.txt", "\\a.txt"},
        {"/missing.html", www + "\\missing.html", "\\missing.html"},   // the caller answers 404
        {"/both/", www + "\\both\\index.html", "\\both\\"},
        {"/both", www + "\\both\\index.html", "\\both"},
        {"/empty/", www + "\\empty\\", "\\empty\\"},                  // no default page: the folder itself
        {"/a%2etxt?x=%2e%2e/", www + "\\a.txt", "\\a.txt"},
        // "." names stay in the path; the file system resolves them.
        {"/./a.txt", www + "\\.\\a.txt", "\\.\\a.txt"},
        {"/both/%2e/./", www + "\\both\\.\\.\\index.html", "\\both\\.\\.\\"},
        {"/%E4%B8%AD%E6%96%87/", www + "\\\xD6\xD0\xCE\xC4\\index.html", "\\\xD6\xD0\xCE\xC4\\"},
        {"/%E4%B9%97", www + "\\\x81\x5C\\index.htm", "\\\x81\x5C"},  // the name's second byte is not a separator
        // Root and request path are joined as they are: the separator doubles.
        {"/a.txt", www + "\\\\a.txt", "\\a.txt", "slash.example.com"},
        {"/", www + "\\\\index.html", "\\", "slash.example.com"},
        {"/both/", www + "\\\\both\\index.html", "\\both\\", "slash.example.com"},
        {"/a/b.php", drive + "\\a\\b.php", "\\a\\b.php", "drive.example.com"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.host) + c.target);
        RouteResult r = Route(c.target, std::string("Host: ") + c.host + "\r\n");
        ASSERT_EQ(r.outcome, RouteOutcome::kRouted);
        EXPECT_EQ(r.localPath, c.localPath);
        EXPECT_EQ(r.request.localPath, c.localPath);
        EXPECT_EQ(r.requestPath, c.requestPath);
        // The response and the request carry the same file name.
        EXPECT_EQ(r.response.fileName, r.request.fileName);
    }
    // The root request leaves fileName empty even though localPath names index.html, so fileName
    // does not hold the chosen default page.
    EXPECT_EQ(Route("/").response.fileName, "");
}

// A folder whose attribute value is outside the set (such as 19: read-only and
// hidden without archive) is not treated as a folder: no default page is looked for.
TEST_F(RouterTest, FolderWithOtherAttributesGetsNoDefaultPage) {
    AddSites();
    std::string both = dir_.File("www\\both");
    bool tested = false;
    for (DWORD extra : {DWORD(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN), DWORD(FILE_ATTRIBUTE_SYSTEM)}) {
        SetFileAttributesA(both.c_str(), extra);
        DWORD value = GetFileAttributesA(both.c_str());
        // Some file systems drop or change attributes. A value that did not stick skips that
        // round, and tested records whether any round ran.
        if (value != (FILE_ATTRIBUTE_DIRECTORY | extra)) continue;
        SCOPED_TRACE(value);
        tested = true;
        RouteResult r = Route("/both/");
        EXPECT_EQ(r.outcome, RouteOutcome::kRouted);
        // The folder maps to itself with a trailing separator, as www\empty does, instead of to
        // its index.html.
        EXPECT_EQ(r.localPath, both + "\\");
    }
    // The folder is returned to normal attributes before the test can end by skipping.
    SetFileAttributesA(both.c_str(), FILE_ATTRIBUTE_NORMAL);
    if (!tested) GTEST_SKIP() << "the file system keeps neither attribute value";
}

TEST_F(RouterTest, DirectoryAttributeSet) {
    // The set holds exact values, not bit tests. Accepted are directory (16) alone or with
    // read-only (1), hidden (2) or archive (32), and all four together (51). Directory with
    // read-only and hidden but without archive (19) is outside. So are system (4), reparse point
    // (1024) and not-content-indexed (8192), and INVALID_FILE_ATTRIBUTES.
    for (uint32_t value : {16u, 17u, 18u, 48u, 49u, 50u, 51u}) EXPECT_TRUE(InDirectoryAttributeSet(value)) << value;
    for (uint32_t value : {0u, 19u, 20u, 32u, 1040u, 8208u, 0xFFFFFFFFu}) EXPECT_FALSE(InDirectoryAttributeSet(value)) << value;
}

TEST_F(RouterTest, NoSitesServeTheWebRootFolder) {
    // With no sites, every host name is served from the WebRoot folder under the program folder
    // given to RouteRequestIn. documentRoot then ends in a separator, hostIndex is 0 and the site
    // fields are empty.
    std::string root = dir_.File("WebRoot");
    const struct {
        const char* target;
        std::string localPath;
    } cases[] = {
        {"/", root + "\\index.html"},
        {"/sub", root + "\\sub\\index.html"},
        {"/sub/", root + "\\sub\\index.html"},
        {"/nothing/", root + "\\nothing\\"},
        {"/page.html", root + "\\page.html"},
        {"/sub/./", root + "\\sub\\.\\index.html"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RouteResult r = Route(c.target, "Host: any.name\r\n");
        ASSERT_EQ(r.outcome, RouteOutcome::kRouted);
        EXPECT_EQ(r.localPath, c.localPath);
        EXPECT_EQ(r.documentRoot, root + "\\");
        EXPECT_EQ(r.hostIndex, 0);
        EXPECT_EQ(r.virtualHost.host, "");
        EXPECT_EQ(r.virtualHost.runLevel, "");
    }
    // Even without sites, a decoded ".." that would reach secret.txt beside WebRoot is refused.
    EXPECT_EQ(Route("/%2e%2e/secret.txt", "Host: any.name\r\n").outcome, RouteOutcome::kForbidden);
}

// Without sites every request is served from the WebRoot folder, whether it
// names a host or not; with sites, a request that names no host gets 400.
TEST_F(RouterTest, AHostIsNeededOnlyWhenSitesAreLoaded) {
    const struct {
        const char* request;
        RouteOutcome withoutSites;
        RouteOutcome withSites;
    } cases[] = {
        {"GET / HTTP/1.1\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/1.1\r\nUser-Agent: u\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/1.1\r\nHost:\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/2.0\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/1.0\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/0.9\r\nUser-Agent: u\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/1.1\r\nHost: any.name\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kBadRequest},
        {"GET / HTTP/1.0\r\nHost: www.example.com\r\n\r\n", RouteOutcome::kRouted, RouteOutcome::kRouted},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        RouteResult withoutSites;
        RouteRequestIn(dir_.Path(), c.request, 1, withoutSites);
        EXPECT_EQ(withoutSites.outcome, c.withoutSites);
        // Every request targets "/", so each one maps to WebRoot's index.html whatever its HTTP
        // version or headers.
        EXPECT_EQ(withoutSites.localPath, dir_.File("WebRoot") + "\\index.html");
    }
    // Once sites are loaded, only a Host that names one of them routes. A request with no Host, an
    // empty Host or an unknown name gets 400, whatever its HTTP version.
    AddSites();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.request);
        RouteResult withSites;
        RouteRequestIn(dir_.Path(), c.request, 1, withSites);
        EXPECT_EQ(withSites.outcome, c.withSites);
    }
}

// The file system's short (8.3) name of a path, or the path itself when it
// keeps none.
std::string ShortName(const std::string& path) {
    char buffer[MAX_PATH] = {};
    // GetShortPathNameA returns 0 on failure and the needed size when the buffer is too small, so
    // both fall back to the long path.
    DWORD n = GetShortPathNameA(path.c_str(), buffer, MAX_PATH);
    return n == 0 || n >= MAX_PATH ? path : std::string(buffer, n);
}

TEST_F(RouterTest, ShortNameAliasesAreRefused) {
    AddSites();
    CreateDirectoryA(dir_.File("www\\Long Folder Name").c_str(), nullptr);
    dir_.Write("www\\page.phtml", "<?php source ?>");
    dir_.Write("www\\old~copy.html", "x");
    dir_.Write("www\\Long Folder Name\\script.phtml", "<?php source ?>");
    const std::string file = ShortName(dir_.File("www\\page.phtml"));
    const std::string folder = ShortName(dir_.File("www\\Long Folder Name"));
    // When the short name equals the long path, this volume keeps no 8.3 names and the alias cases
    // cannot be built.
    if (file == dir_.File("www\\page.phtml")) GTEST_SKIP() << "the file system keeps no short names";
    // Keeps only the last name so it can follow "/" in a target.
    const std::string shortFile = file.substr(file.rfind('\\') + 1);
    const std::string shortFolder = folder.substr(folder.rfind('\\') + 1);
    const struct {
        std::string target;
        RouteOutcome outcome;
    } cases[] = {
        {"/" + shortFile, RouteOutcome::kForbidden},
        {"/" + shortFolder + "/script.phtml", RouteOutcome::kForbidden},
        {"/" + shortFolder + "/", RouteOutcome::kForbidden},
        {"/page.phtml", RouteOutcome::kRouted},
        {"/PAGE.PHTML", RouteOutcome::kRouted},
        {"/long%20folder%20name/script.phtml", RouteOutcome::kRouted},
        {"/missing~1.pht", RouteOutcome::kRouted},   // nothing there: the 404 page follows
        {"/index.html", RouteOutcome::kRouted},
        {"/old~copy.html", RouteOutcome::kRouted},   // a long name of its own that holds a "~"
    };
    // A short-name alias is refused whether it names the file, a folder inside the path, or the
    // folder itself. Long names in any letter case still route. So do a percent-encoded name with
    // spaces, a missing name that holds "~", and a real long name that holds "~".
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        EXPECT_EQ(Route(c.target).outcome, c.outcome);
    }
}

TEST_F(RouterTest, ResponseDefaults) {
    AddSites();
    // With GZIP on, contentEncoding is "gzip" only when Accept-Encoding offers gzip with a nonzero
    // q. Connection becomes "close" only for the value close in any letter case; no header or any
    // other value keeps an HTTP/1.1 connection alive.
    g_settings.EnableGZIP = true;
    const struct {
        const char* headers;
        const char* encoding;
        const char* connection;
    } cases[] = {
        {"", "", "Keep-Alive"},
        {"Accept-Encoding: gzip, deflate\r\n", "gzip", "Keep-Alive"},
        {"Accept-Encoding: identity\r\n", "", "Keep-Alive"},
        {"Accept-Encoding: gzip;q=0\r\n", "", "Keep-Alive"},
        {"Connection: close\r\n", "", "close"},
        {"Connection: CLOSE\r\n", "", "close"},
        {"Connection: keep-alive\r\n", "", "Keep-Alive"},
        {"Connection: upgrade\r\n", "", "Keep-Alive"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        RouteResult r = Route("/", std::string("Host: www.example.com\r\n") + c.headers);
        EXPECT_EQ(r.response.contentEncoding, c.encoding);
        EXPECT_EQ(r.response.connection, c.connection);
    }
    // With the setting off, gzip is never chosen, even when the client offers it.
    g_settings.EnableGZIP = false;
    EXPECT_EQ(Route("/", "Host: www.example.com\r\nAccept-Encoding: gzip\r\n").response.contentEncoding, "");
}

TEST_F(RouterTest, Http10ClosesUnlessAskedToKeepAlive) {
    AddSites();
    const struct {
        const char* headers;
        const char* connection;
    } cases[] = {
        {"", "close"},
        {"Connection: Keep-Alive\r\n", "Keep-Alive"},
        {"Connection: close\r\n", "close"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.headers);
        RouteResult r;
        // HTTP/1.0 defaults to close, and only an explicit Keep-Alive keeps the connection, the
        // reverse of the HTTP/1.1 default above.
        RouteRequestIn(dir_.Path(), std::string("GET / HTTP/1.0\r\nHost: www.example.com\r\n") + c.headers + "\r\n",
                       1, r);
        EXPECT_EQ(r.response.connection, c.connection);
    }
}

TEST_F(RouterTest, ConnectionLimit) {
    AddSites();
    g_settings.Connections = 5;
    // One connection over the limit gives 503. An unknown host gets 503 too rather than 400, so
    // the limit is checked before the site lookup. A count equal to the limit still routes.
    EXPECT_EQ(Route("/", "Host: www.example.com\r\n", 6).outcome, RouteOutcome::kServiceUnavailable);
    EXPECT_EQ(Route("/", "Host: nobody\r\n", 6).outcome, RouteOutcome::kServiceUnavailable);
    EXPECT_EQ(Route("/", "Host: www.example.com\r\n", 5).outcome, RouteOutcome::kRouted);
    g_settings.Connections = 25000;
    EXPECT_EQ(Route("/", "Host: www.example.com\r\n", 10000).outcome, RouteOutcome::kRouted);
}

TEST_F(RouterTest, ParserOutcomesPassThrough) {
    AddSites();
    RouteResult dropped;
    // A head without its closing blank line yields kDrop rather than an error answer.
    RouteRequestIn(dir_.Path(), "GET / HTTP/1.1\r\nHost: www.example.com\r\n", 1, dropped);
    EXPECT_EQ(dropped.outcome, RouteOutcome::kDrop);
    RouteResult bad;
    // A space inside the target breaks the request line and gives 400.
    RouteRequestIn(dir_.Path(), "GET /a b HTTP/1.1\r\nHost: www.example.com\r\n\r\n", 1, bad);
    EXPECT_EQ(bad.outcome, RouteOutcome::kBadRequest);
    RouteResult length;
    // Two Content-Length headers with different values are refused with 400.
    RouteRequestIn(dir_.Path(), "POST /x HTTP/1.1\r\nHost: www.example.com\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\n",
                   1, length);
    EXPECT_EQ(length.outcome, RouteOutcome::kBadRequest);
}

TEST_F(RouterTest, MethodIsUpperCased) {
    AddSites();
    RouteResult r;
    // A lower-case method is accepted and stored upper-cased.
    RouteRequestIn(dir_.Path(), "get / HTTP/1.1\r\nHost: www.example.com\r\n\r\n", 1, r);
    EXPECT_EQ(r.request.method, "GET");
}

TEST_F(RouterTest, RequestPathLength) {
    AddSites();
    // The limit applies to requestPath, the decoded path with backslashes and without the query.
    // 259 bytes route, 260 give kUriTooLong, and a 300-byte query does not count.
    std::string name259(258, 'n');   // "\" and 258 bytes
    RouteResult ok = Route("/" + name259);
    EXPECT_EQ(ok.requestPath.size(), 259u);
    EXPECT_EQ(ok.outcome, RouteOutcome::kRouted);
    RouteResult tooLong = Route("/" + name259 + "n?q=query-does-not-count");
    EXPECT_EQ(tooLong.outcome, RouteOutcome::kUriTooLong);
    EXPECT_EQ(Route("/" + name259 + "?" + std::string(300, 'q')).outcome, RouteOutcome::kRouted);
    // A "." name counts: "\.\" and 256 bytes are 259, one more is too long.
    const std::string name256(256, 'n');
    RouteResult dotted = Route("/./" + name256);
    EXPECT_EQ(dotted.requestPath, "\\.\\" + name256);
    EXPECT_EQ(dotted.outcome, RouteOutcome::kRouted);
    EXPECT_EQ(Route("/./" + name256 + "n").outcome, RouteOutcome::kUriTooLong);
}

TEST_F(RouterTest, PathsNeverLeaveTheDocumentRoot) {
    AddSites();
    // A "..", raw or decoded, with any separator is forbidden, and so are a trailing "..%20", an
    // encoded "::$DATA" stream suffix, a NUL byte and a device name. A trailing dot or space
    // passes the root check but names no file, which gives kNotFound. "/both/." is refused even
    // though "/both/./" routes.
    const struct {
        const char* target;
        RouteOutcome outcome;
    } cases[] = {
        {"/%2e%2e%2fsecret.txt", RouteOutcome::kForbidden},
        {"/%2e%2e/secret.txt", RouteOutcome::kForbidden},
        {"/both/%2e%2e/%2e%2e/secret.txt", RouteOutcome::kForbidden},
        {"/..%5csecret.txt", RouteOutcome::kForbidden},
        {"/%5c..%5csecret.txt", RouteOutcome::kForbidden},
        {"/both/..\\..\\secret.txt", RouteOutcome::kForbidden},
        {"/..%20/secret.txt", RouteOutcome::kForbidden},
        {"/index.html%3a%3a$DATA", RouteOutcome::kForbidden},
        {"/%2e%2e%2f%2e%2e%2f%2e%2e%2fwindows/win.ini", RouteOutcome::kForbidden},
        {"/a%00/../secret.txt", RouteOutcome::kForbidden},
        {"/con", RouteOutcome::kForbidden},   // a device name is not below the root
        {"/index.html.", RouteOutcome::kNotFound},
        {"/index.html%20", RouteOutcome::kNotFound},
        {"/both./", RouteOutcome::kNotFound},
        {"/both/./../secret.txt", RouteOutcome::kForbidden},
        {"/both/.", RouteOutcome::kForbidden},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        RouteResult r = Route(c.target);
        EXPECT_EQ(r.outcome, c.outcome);
        // Refused requests still report the parsed method, so the request is filled in before the
        // path check.
        EXPECT_EQ(r.request.method, "GET");
    }
    // A raw colon is refused before any path is looked at.
    EXPECT_EQ(Route("/index.html::$DATA").outcome, RouteOutcome::kBadRequest);
    // Overlong dots are not dots: the path stays below the root.
    RouteResult overlong = Route("/%c0%ae%c0%ae/secret.txt");
    // The overlong form may either route or be refused; if it routes, its local path must start
    // with the www root.
    if (overlong.outcome == RouteOutcome::kRouted)
        EXPECT_EQ(overlong.localPath.rfind(dir_.File("www") + "\\", 0), 0u) << overlong.localPath;
    else
        EXPECT_EQ(overlong.outcome, RouteOutcome::kForbidden);
}

TEST(IsBelowRoot, Cases) {
    // Comparison ignores letter case and treats repeated separators as one, and a path equal to
    // the root counts as below it. A root that is only a name prefix (sitex), a shorter path,
    // another drive, a ".." step after either separator and the device name con are all outside.
    const struct {
        const char* root;
        const char* path;
        bool below;
    } cases[] = {
        {"C:\\site", "C:\\site", true},
        {"C:\\site", "C:\\site\\a\\b.txt", true},
        {"C:\\site\\", "C:\\site\\a", true},
        {"C:\\site", "C:\\site\\\\a", true},
        {"C:\\site", "C:\\SITE\\a", true},
        {"C:\\site", "C:\\site\\..\\x", false},
        {"C:\\site", "C:\\site\\a\\..\\..\\x", false},
        {"C:\\site", "C:\\sitex\\a", false},
        {"C:\\site", "C:\\sit", false},
        {"C:\\site", "D:\\site\\a", false},
        {"C:\\site\\", "C:\\site/../x", false},
        {"C:\\", "C:\\x", true},
        {"C:\\site", "C:\\site\\con", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.root) + " | " + c.path);
        EXPECT_EQ(IsBelowRoot(c.root, c.path), c.below);
    }
}

// Targets assembled from the pieces of path attacks: whatever the mix, a
// routed request names a path below its document root.
TEST_F(RouterTest, MixedAttackPiecesStayBelowTheRoot) {
    AddSites();
    const char* pieces[] = {"/", ".", "..", "%2e", "%2E%2e", "%2f", "%5c", "\\", "%c0%ae", "%e0%80%ae", "a",
                            "%20", "%E4%B9%97", "%81", "%3a", "con", "both", "?", "%00", "%252e"};
    const size_t count = sizeof pieces / sizeof pieces[0];
    std::string root = dir_.File("www");
    uint32_t seed = 12345;
    // A fixed-seed linear congruential generator returns 15 bits per call, so the 600 targets are
    // the same on every run and a failure can be replayed.
    auto next = [&seed] { return seed = seed * 1103515245u + 12345u, (seed >> 16) & 0x7FFF; };
    int routed = 0;
    for (int i = 0; i < 600; ++i) {
        std::string target = "/";
        // Each target joins 1 to 8 randomly chosen pieces, for example "/" + ".." + "%5c" + "con".
        for (uint32_t n = 1 + next() % 8; n > 0; --n) target += pieces[next() % count];
        SCOPED_TRACE(target);
        RouteResult r = Route(target);
        if (r.outcome != RouteOutcome::kRouted) continue;
        ++routed;
        EXPECT_TRUE(IsBelowRoot(root, r.localPath)) << r.localPath;
        // The prefix test on the raw string keeps letter case, so it is stricter than IsBelowRoot,
        // which ignores case.
        EXPECT_EQ(r.localPath.rfind(root, 0), 0u) << r.localPath;
        // A name of dots is at most "." (the folder itself).
        for (const std::string& name : SplitText(r.localPath, "\\"))
            EXPECT_TRUE(name == "." || name.find_first_not_of('.') != std::string::npos) << r.localPath;
    }
    // At least one mix must route, or the checks above never ran.
    EXPECT_GT(routed, 0);
}
