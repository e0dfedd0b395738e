// The whole request road without sockets: request bytes go into the receive
// callback, split at every point, and a fake engine takes the reply bytes
// and tells whether the connection was kept or closed.
#include "connection/connection_events.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "config/config_tables.h"
#include "connection/engine_calls.h"
#include "plugin-host/plugin_loader.h"
#include "process/globals.h"
#include "support/temp_dir.h"

namespace {

// State the fake engine keeps per connection: extra holds the pointer set through the set-extra
// call, sent collects every reply byte, and disconnected turns true once a disconnect is asked
// for.
struct FakeConnection {
    PVOID extra = nullptr;
    Bytes sent;
    size_t reported = 0;  // bytes of sent that a send report has told the road about
    bool disconnected = false;
};

// Keyed by connection id; operator[] in the fakes creates an entry on first use, and TearDown
// empties the map so one test's connections do not reach the next.
std::map<ConnectionId, FakeConnection> g_connections;

// Takes all bytes at once, as if the socket accepted them immediately; after a disconnect the send
// fails with FALSE and keeps nothing, so a test can check that nothing went out after the close.
BOOL FakeSend(VE_ServerHandle, ConnectionId id, const BYTE* data, int length) {
    FakeConnection& c = g_connections[id];
    if (c.disconnected) return FALSE;
    c.sent.append(reinterpret_cast<const char*>(data), static_cast<size_t>(length));
    return TRUE;
}

BOOL FakeDisconnect(VE_ServerHandle, ConnectionId id, BOOL) {
    g_connections[id].disconnected = true;
    return TRUE;
}

BOOL FakeSetExtra(VE_ServerHandle, ConnectionId id, PVOID value) {
    g_connections[id].extra = value;
    return TRUE;
}

// Unlike the other fakes this one creates no entry: an unknown id answers FALSE and leaves value
// untouched.
BOOL FakeGetExtra(VE_ServerHandle, ConnectionId id, PVOID* value) {
    auto found = g_connections.find(id);
    if (found == g_connections.end()) return FALSE;
    *value = found->second.extra;
    return TRUE;
}

DWORD FakeConnectionCount(VE_ServerHandle) { return 1; }

BOOL FakeAddress(LPSTR address, int* length, USHORT* port, const char* text, USHORT number) {
    if (*length <= static_cast<int>(std::strlen(text))) return FALSE;
    std::strcpy(address, text);
    *port = number;
    return TRUE;
}

BOOL FakeListenAddress(VE_ServerHandle, LPSTR address, int* length, USHORT* port) {
    return FakeAddress(address, length, port, "0.0.0.0", 8080);
}

BOOL FakeRemoteAddress(VE_ServerHandle, ConnectionId, LPSTR address, int* length, USHORT* port) {
    return FakeAddress(address, length, port, "10.0.0.9", 50123);
}

// Entries follow the order of EngineCalls' members; SetUp installs this table in g_engine so the
// connection code's engine calls reach these fakes.
const EngineCalls kFakeEngine = {FakeSend,           FakeDisconnect,     FakeSetExtra,     FakeGetExtra,
                                 FakeConnectionCount, FakeListenAddress, FakeRemoteAddress};

// A plug-in that answers with the request's body, which it reads from memory.
int32_t VARNE_CALL EchoBody(VarneConnectionId connection, GetServerVarFunction, WriteClientFunction writeClient,
                            GetPostDataFunction getPostData, ServerSupportFunction serverSupport) {
    // A value above zero is taken as the address of a zero-terminated body, and anything else
    // makes the echo answer "none".
    const intptr_t body = getPostData(connection);
    const std::string text = body > 0 ? reinterpret_cast<const char*>(body) : "none";
    const std::string header = "Content-Length: " + std::to_string(text.size());
    // The header line goes out first through the support call, then the body through writeClient;
    // what the end-request call returns becomes the plug-in's own result.
    serverSupport(connection, SupportSendHeaders, 0, header.data(), static_cast<int32_t>(header.size()));
    writeClient(connection, text.data(), static_cast<int32_t>(text.size()));
    return static_cast<int32_t>(serverSupport(connection, SupportEndRequest, 0, nullptr, 0));
}

struct RoadOutcome {
    Bytes reply;
    bool keptAlive;
};

// Values that change from run to run (dates, and the entity tag made from
// the file's time) read as "*"; interim 100 Continue replies are left out,
// as they depend on where the bytes were split.
Bytes Comparable(const Bytes& reply) {
    // Matches an interim status line, any header lines after it and the closing blank line.
    static const std::regex interim("HTTP/1\\.1 100 Continue\r\n(?:[^\r]+\r\n)*\r\n");
    static const std::regex varying("(Date|Last-Modified|ETag): [^\r]*\r\n");
    // Interim replies are removed first; then each Date, Last-Modified and ETag value becomes "*",
    // with $1 keeping the header name, so "Date: <any text>\r\n" turns into "Date: *\r\n".
    return std::regex_replace(std::regex_replace(reply, interim, ""), varying, "$1: *\r\n");
}

class RequestRoad : public ::testing::Test {
protected:
    void SetUp() override {
        // Each global a test changes is saved here and put back in TearDown, so later tests in the
        // same program see their former values.
        savedEngine_ = g_engine;
        savedSettings_ = g_settings;
        savedMimeTypes_ = g_mimeTypes;
        savedPlugins_ = g_plugins;
        savedHandlers_ = g_handlers;
        g_engine = kFakeEngine;
        g_mimeTypes = {{"txt", "text/plain"}};
        // Compression and the access log are off, so reply bytes stay plain and no log is written.
        g_settings.EnableGZIP = false;
        g_settings.WriteAccessLog = false;
        g_virtualHosts.clear();
        CreateDirectoryA(dir_.File("www").c_str(), nullptr);
        dir_.Write("www\\a.txt", "hello");
        dir_.Write("www\\b.txt", "second file");
        // Three sites share one folder. site and slash are "static" and run is "exec"; POSTs to
        // run reach the echo plug-in. slash's root ends in a separator, which must still find
        // a.txt.
        g_virtualHosts.push_back({dir_.File("site.ini"), "site", dir_.File("www"), "index.html", "static"});
        g_virtualHosts.push_back({dir_.File("run.ini"), "run", dir_.File("www"), "index.html", "exec"});
        g_virtualHosts.push_back({dir_.File("slash.ini"), "slash", dir_.File("www") + "\\", "index.html", "static"});
        g_plugins = {{"Echo", nullptr, nullptr, EchoBody, nullptr}};
        // Maps the handler name "echo" to the plug-in named Echo, whose entry calls EchoBody; the
        // tests ask for /x.echo on host run to reach it.
        g_handlers = {{"echo", "Echo"}};
    }
    void TearDown() override {
        g_virtualHosts.clear();
        g_plugins = savedPlugins_;
        g_handlers = savedHandlers_;
        g_settings = savedSettings_;
        g_mimeTypes = savedMimeTypes_;
        g_engine = savedEngine_;
        g_connections.clear();
    }

    // One connection: accepted, fed the segments in order, each followed by the
    // report that the socket took what was sent, then closed as the engine
    // would close it.
    RoadOutcome Run(const std::vector<Bytes>& segments) {
        // A fresh id for each run keeps its outcome apart from earlier runs still held in
        // g_connections.
        const ConnectionId id = ++lastId_;
        OnAccept(id, INVALID_SOCKET);
        for (const Bytes& segment : segments) {
            OnReceive(id, reinterpret_cast<const BYTE*>(segment.data()), static_cast<int>(segment.size()));
            FakeConnection& c = g_connections[id];
            // Only bytes sent since the last report count as taken; e.g. with 120 bytes sent and
            // 80 reported, OnSend is told 40 and reported becomes 120. A segment that sent nothing
            // gets no report.
            const size_t taken = c.sent.size() - c.reported;
            c.reported = c.sent.size();
            if (taken > 0) OnSend(id, nullptr, static_cast<int>(taken));
        }
        // Read before OnClose, so keptAlive tells only whether a disconnect was asked for during
        // the run.
        RoadOutcome outcome{Comparable(g_connections[id].sent), !g_connections[id].disconnected};
        OnClose(id, CloseOpClose, 0);
        return outcome;
    }

    TempDir dir_;
    EngineCalls savedEngine_{};
    ServerSettings savedSettings_;
    MimeTable savedMimeTypes_;
    PluginTable savedPlugins_;
    std::vector<HandlerEntry> savedHandlers_;
    ConnectionId lastId_ = 0;
};

// The GET reply with the changing values already starred; the HEAD test expects the same text
// without its 5 body bytes.
const char kHelloReply[] =
    "HTTP/1.1 200 OK\r\nServer: Varne/0.3.1\r\nDate: *\r\nLast-Modified: *\r\nContent-Type: text/plain\r\n"
    "Content-Length: 5\r\nETag: *\r\nConnection: Keep-Alive\r\n\r\nhello";

// The status lines of the replies, in order.
std::vector<std::string> StatusLines(const Bytes& reply) {
    std::vector<std::string> lines;
    // Matches from "HTTP/1.1" and a three-digit code up to the end of the line, wherever it occurs
    // in the bytes.
    static const std::regex status("HTTP/1\\.1 [0-9]{3} [^\r]*");
    for (std::sregex_iterator it(reply.begin(), reply.end(), status), end; it != end; ++it)
        lines.push_back(it->str());
    return lines;
}

// Each case runs whole, then split in two at every byte position, then fed one byte per receive;
// every run must give the same reply bytes and the same keep-alive outcome as the whole run.
TEST_F(RequestRoad, EverySplitGivesTheSameReplyAndEnding) {
    struct Case {
        const char* what;
        Bytes request;
        std::vector<std::string> statuses;
        bool keptAlive;
        bool withoutSites = false;
    } cases[] = {
        {"a file", "GET /a.txt HTTP/1.1\r\nHost: site\r\n\r\n", {"HTTP/1.1 200 OK"}, true},
        {"a file, then close", "GET /a.txt HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n",
         {"HTTP/1.1 200 OK"}, false},
        {"HEAD", "HEAD /a.txt HTTP/1.1\r\nHost: site\r\nConnection: keep-alive\r\n\r\n", {"HTTP/1.1 200 OK"}, true},
        {"two requests in a row",
         "GET /a.txt HTTP/1.1\r\nHost: site\r\n\r\nGET /b.txt HTTP/1.1\r\nHost: site\r\n\r\n",
         {"HTTP/1.1 200 OK", "HTTP/1.1 200 OK"}, true},
        {"a missing file", "GET /none.txt HTTP/1.1\r\nHost: site\r\n\r\n", {"HTTP/1.1 404 Not Found"}, true},
        {"an unknown site", "GET /a.txt HTTP/1.1\r\nHost: elsewhere\r\n\r\n", {"HTTP/1.1 400 Bad Request"}, false},
        {"HTTP/1.1 without a host", "GET /a.txt HTTP/1.1\r\n\r\n", {"HTTP/1.1 400 Bad Request"}, false},
        {"HTTP/1.0 without a host", "GET /a.txt HTTP/1.0\r\nConnection: keep-alive\r\n\r\n",
         {"HTTP/1.1 400 Bad Request"}, false},
        // Without sites, the WebRoot folder beside the program answers (it has no such file here).
        {"no sites, no host", "GET /none.txt HTTP/1.1\r\n\r\n", {"HTTP/1.1 404 Not Found"}, true, true},
        {"a root that ends in a separator", "GET /a.txt HTTP/1.1\r\nHost: slash\r\n\r\n", {"HTTP/1.1 200 OK"},
         true},
        {"a \".\" folder name", "GET /./a.txt HTTP/1.1\r\nHost: site\r\n\r\n", {"HTTP/1.1 200 OK"}, true},
        {"a bad length", "GET /a.txt HTTP/1.1\r\nHost: site\r\nContent-Length: x\r\n\r\n",
         {"HTTP/1.1 400 Bad Request"}, false},
        {"an unknown method", "PUT /a.txt HTTP/1.1\r\nHost: site\r\n\r\n", {}, false},
        {"a path out of the root", "GET /../site.ini HTTP/1.1\r\nHost: site\r\n\r\n", {"HTTP/1.1 403 Forbidden"},
         true},
        {"a POST no plug-in takes", "POST /a.txt HTTP/1.1\r\nHost: site\r\nContent-Length: 3\r\n\r\nabc",
         {"HTTP/1.1 405 Method Not Allowed"}, false},
        {"a POST a plug-in takes", "POST /x.echo HTTP/1.1\r\nHost: run\r\nContent-Length: 3\r\n\r\nabc",
         {"HTTP/1.1 200 OK"}, true},
    };
    // The site list is copied so that a case that clears it gets it back at the end of its loop
    // turn.
    const std::vector<VirtualHostEntry> sites = g_virtualHosts;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.withoutSites) g_virtualHosts.clear();
        const RoadOutcome whole = Run({c.request});
        EXPECT_EQ(StatusLines(whole.reply), c.statuses) << whole.reply;
        EXPECT_EQ(whole.keptAlive, c.keptAlive);
        // at runs from 1 to size-1, so neither part is empty; a 40-byte request gives 39 split
        // runs.
        for (size_t at = 1; at < c.request.size(); ++at) {
            const RoadOutcome split = Run({c.request.substr(0, at), c.request.substr(at)});
            // ASSERT ends the whole test at the first differing split, so later cases are not run
            // then.
            ASSERT_EQ(split.reply, whole.reply) << "split at " << at;
            ASSERT_EQ(split.keptAlive, whole.keptAlive) << "split at " << at;
        }
        std::vector<Bytes> bytes;
        for (char b : c.request) bytes.push_back(Bytes(1, b));
        const RoadOutcome trickle = Run(bytes);
        EXPECT_EQ(trickle.reply, whole.reply) << "byte by byte";
        EXPECT_EQ(trickle.keptAlive, whole.keptAlive) << "byte by byte";
        g_virtualHosts = sites;
    }
}

TEST_F(RequestRoad, AFileGoesOutWhole) {
    // The GET reply must match exactly. HEAD expects the same headers, Content-Length 5 included,
    // but without the 5 body bytes; sizeof also counts the terminating zero, hence the extra 1.
    EXPECT_EQ(Run({"GET /a.txt HTTP/1.1\r\nHost: site\r\n\r\n"}).reply, kHelloReply);
    RoadOutcome head = Run({"HEAD /a.txt HTTP/1.1\r\nHost: site\r\nConnection: keep-alive\r\n\r\n"});
    EXPECT_EQ(head.reply, Bytes(kHelloReply, sizeof kHelloReply - 1 - 5));
}

// A body that comes after its header block reaches the plug-in that the
// header block was routed to.
TEST_F(RequestRoad, APluginReadsTheBodyThatFollowsItsHeaderBlock) {
    // The header block comes alone and the body follows in two receives; only the reply's tail,
    // the keep-alive line and the echoed body, is compared.
    const RoadOutcome echo =
        Run({"POST /x.echo HTTP/1.1\r\nHost: run\r\nContent-Length: 5\r\n\r\n", "he", "llo"});
    const Bytes end = "Connection: Keep-Alive\r\n\r\nhello";
    ASSERT_GE(echo.reply.size(), end.size());
    EXPECT_EQ(echo.reply.substr(echo.reply.size() - end.size()), end);
    EXPECT_TRUE(echo.keptAlive);
}

// A reply that ends its connection closes it once the socket has taken all
// of it, not before: the engine would drop what it still holds.
TEST_F(RequestRoad, AClosingReplyClosesOnceTheSocketTookItAll) {
    const ConnectionId id = 1001;
    OnAccept(id, INVALID_SOCKET);
    const Bytes request = "GET /a.txt HTTP/1.1\r\nHost: site\r\nConnection: close\r\n\r\n";
    OnReceive(id, reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()));
    // The number of reply bytes the fake took for the one request.
    const int sent = static_cast<int>(g_connections[id].sent.size());
    ASSERT_GT(sent, 1);
    EXPECT_FALSE(g_connections[id].disconnected);
    // Reporting all but the last byte must not close, since one byte of the closing reply is still
    // unreported.
    OnSend(id, nullptr, sent - 1);
    EXPECT_FALSE(g_connections[id].disconnected);
    // A further request on the closing connection must send nothing more.
    OnReceive(id, reinterpret_cast<const BYTE*>(request.data()), static_cast<int>(request.size()));
    EXPECT_EQ(g_connections[id].sent.size(), static_cast<size_t>(sent)) << "nothing more goes out";
    // The report of the last byte is what ends the connection.
    OnSend(id, nullptr, 1);
    EXPECT_TRUE(g_connections[id].disconnected);
    OnClose(id, CloseOpClose, 0);
}

// A POST whose header block is not all in yet: the client is told to go on
// with "100 Continue".
TEST_F(RequestRoad, AnUnfinishedPostIsToldToContinue) {
    const ConnectionId id = 1000;
    OnAccept(id, INVALID_SOCKET);
    // The block lacks its closing blank line, so no final reply can go out; the only status line
    // sent is the interim one.
    const Bytes head = "POST /a.txt HTTP/1.1\r\nHost: site\r\nContent-Length: 3\r\n";
    OnReceive(id, reinterpret_cast<const BYTE*>(head.data()), static_cast<int>(head.size()));
    EXPECT_EQ(StatusLines(g_connections[id].sent), std::vector<std::string>{"HTTP/1.1 100 Continue"});
    OnClose(id, CloseOpClose, 0);
}

}  // namespace
