/*
 * Tests the FastCGI request handler against loopback peers scripted inside each test. Each test
 * fills a CallLog and turns it into RequestCalls with CallsFor, so the handler's variable reads,
 * setting reads, writes and support commands are recorded as event strings. It then runs
 * HandleFastCgiRequest and compares the event list. The settings "IP" and "Port" point the handler
 * at a listener made by Listen. A thread standing in for the application accepts and then stays
 * silent, stops reading, or answers with encoded records, and ClientLimits shortens the time
 * limits so the timeout cases end quickly.
 */
#include "fcgi_request.h"

#include "fcgi_records.h"

#include <winsock2.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <thread>
#include <vector>

namespace {

// What the plug-in did through the server's callbacks.
struct CallLog {
    // Reading a name that is not set inserts it through operator[] and gives an empty string, so
    // unset server variables read as "".
    std::map<std::string, std::string> variables;
    // Map nodes do not move, so the c_str pointer handed back for SupportReadSetting stays valid
    // while the log lives.
    std::map<std::string, std::string> settings;
    std::vector<std::string> events;  // "page 504", "headers ...", "write N", "log ...", "end"
};

// Every lambda captures log by reference, so the log must outlive the returned calls. postData
// gives 0 unless a test replaces it.
RequestCalls CallsFor(CallLog& log) {
    RequestCalls calls;
    calls.serverVar = [&log](const char* name) { return log.variables[name]; };
    calls.writeClient = [&log](const char*, size_t n) { log.events.push_back("write " + std::to_string(n)); };
    calls.postData = []() -> intptr_t { return 0; };
    calls.support = [&log](SupportCommand command, intptr_t code, const void* data, size_t length) -> intptr_t {
        // A null data pointer gives an empty string whatever the length. For SupportReadSetting
        // these bytes are the key name.
        std::string bytes(static_cast<const char*>(data ? data : ""), data ? length : 0);
        switch (command) {
        case SupportErrorPage: log.events.push_back("page " + std::to_string(code)); return 1;
        // An unknown key inserts an empty entry, so the handler gets a pointer to "" rather than
        // null.
        case SupportReadSetting: return reinterpret_cast<intptr_t>(log.settings[bytes].c_str());
        case SupportSendHeaders: log.events.push_back("headers " + bytes); return 1;
        case SupportEndRequest: log.events.push_back("end"); return 1;
        // Any unexpected command shows up as "other" in the event list and makes the comparison
        // fail.
        default: log.events.push_back("other"); return 0;
        }
    };
    return calls;
}

// Starts Winsock 2.2 for the test's lifetime and cleans up on destruction. The start result is not
// checked.
class Winsock {
public:
    Winsock() {
        WSADATA data;
        WSAStartup(MAKEWORD(2, 2), &data);
    }
    ~Winsock() { WSACleanup(); }
};

// A loopback listener on a free port.
SOCKET Listen(int& port, int backlog = 4) {
    SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // The zero-initialised address leaves sin_port at 0, so bind picks a free port, which
    // getsockname reads back into port.
    bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
    // The backlog caps connections that are waiting to be accepted; the hang test passes 1 so it
    // can fill it.
    listen(s, backlog);
    int size = sizeof address;
    getsockname(s, reinterpret_cast<sockaddr*>(&address), &size);
    port = ntohs(address.sin_port);
    return s;
}

}  // namespace

TEST(FcgiRequest, TargetFromSettings) {
    struct Case {
        const char* ip;
        const char* port;
        const char* address;
        int number;
    } cases[] = {
        {"10.0.0.5", "9100", "10.0.0.5", 9100},
        {"10.0.0.5", "", "127.0.0.1", 9000},
        {"", "9100", "127.0.0.1", 9000},
        {"", "", "127.0.0.1", 9000},
        {"10.0.0.5", " 9100abc", "10.0.0.5", 9100},
        {"10.0.0.5", "abc", "10.0.0.5", 0},
        {"10.0.0.5", "70000", "10.0.0.5", 0},
        {"10.0.0.5", "-1", "10.0.0.5", 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.ip << ":" << c.port);
        FastCgiTarget target = TargetFromSettings(c.ip, c.port);
        EXPECT_EQ(target.address, c.address);
        EXPECT_EQ(target.port, c.number);
    }
}

// Blanks and one sign are skipped and digits are read up to the first other character, so no
// digits gives 0. 99999999999 comes back whole, so the result is wider than 32 bits.
TEST(FcgiRequest, LeadingNumber) {
    struct Case {
        const char* text;
        long long value;
    } cases[] = {{"4096", 4096}, {"  +12x", 12}, {"-5", -5}, {"", 0}, {"abc", 0},
                 {"10485760", 10485760}, {"99999999999", 99999999999LL}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(LeadingNumber(c.text), c.value);
    }
}

TEST(FcgiRequest, NoApplicationListeningGives502) {
    Winsock winsock;
    int port = 0;
    // Closing the listener right away leaves a free port with nothing on it, so the handler's
    // connect is refused.
    closesocket(Listen(port));
    CallLog log;
    log.settings = {{"IP", "127.0.0.1"}, {"Port", std::to_string(port)}};
    EXPECT_EQ(HandleFastCgiRequest(CallsFor(log)), -1);
    // The error page is asked for before the request is ended, and the return value is -1.
    EXPECT_EQ(log.events, (std::vector<std::string>{"page 502", "end"}));
}

// Clients failing on eight threads at once leave the process's other
// sockets open: Winsock's start count, which closes every socket when it
// falls to 0 and is not safe to change from several threads at once, is not
// taken and given back per request.
TEST(FcgiRequest, ConcurrentClientsLeaveOtherSocketsOpen) {
    FCGI_Client first;
    // Port 0 cannot be connected to, so this fails. The client stays alive while the threads run.
    EXPECT_FALSE(first.Connect("127.0.0.1", 0));
    int port = 0;
    SOCKET listener = Listen(port);
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t)
        threads.emplace_back([] {
            // Eight threads of 200000 clients each make 1,600,000 short-lived clients, each
            // failing to connect to port 0.
            for (int i = 0; i < 200000; ++i) {
                FCGI_Client client;
                client.Connect("127.0.0.1", 0);
            }
        });
    for (std::thread& thread : threads) thread.join();
    sockaddr_in address = {};
    int size = sizeof address;
    // getsockname succeeds only while listener is still an open socket. On failure the Winsock
    // error code is printed.
    EXPECT_EQ(getsockname(listener, reinterpret_cast<sockaddr*>(&address), &size), 0) << WSAGetLastError();
    closesocket(listener);
}

TEST(FcgiRequest, ConnectThatHangsGives504AfterTheTimeLimit) {
    Winsock winsock;
    int port = 0;
    SOCKET listener = Listen(port, 1);
    // Connections that are never accepted fill the backlog; later ones hang.
    sockaddr_in address = {};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<u_short>(port));
    std::vector<SOCKET> waiting;
    // Non-blocking connects return at once instead of waiting. Since none is accepted, they fill
    // the backlog of 1, and the handler's connect then hangs.
    for (int i = 0; i < 8; ++i) {
        SOCKET s = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
        u_long nonBlocking = 1;
        ioctlsocket(s, FIONBIO, &nonBlocking);
        connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
        waiting.push_back(s);
    }
    CallLog log;
    log.settings = {{"IP", "127.0.0.1"}, {"Port", std::to_string(port)}};
    ClientLimits limits;
    // With a 300 ms connect limit the hang ends as 504 rather than 502.
    limits.connectTimeoutMs = 300;
    EXPECT_EQ(HandleFastCgiRequest(CallsFor(log), limits), -1);
    // These sockets are closed only after the handler returns, so the backlog stays full for the
    // whole connect attempt.
    for (SOCKET s : waiting) closesocket(s);
    closesocket(listener);
    EXPECT_EQ(log.events, (std::vector<std::string>{"page 504", "end"}));
}

TEST(FcgiRequest, SilentApplicationGives504AfterTheTimeLimit) {
    Winsock winsock;
    int port = 0;
    SOCKET listener = Listen(port);
    // The peer accepts and reads until the handler closes the connection, never replying, so the
    // handler's read runs into ioTimeoutMs. The thread ends only after the handler closes its
    // side, which is why join comes after the call.
    std::thread application([listener] {
        SOCKET peer = accept(listener, nullptr, nullptr);
        char buffer[4096];
        while (recv(peer, buffer, sizeof buffer, 0) > 0) {
        }
        closesocket(peer);
    });
    CallLog log;
    log.settings = {{"IP", "127.0.0.1"}, {"Port", std::to_string(port)}};
    log.variables["REQUEST_METHOD"] = "GET";
    ClientLimits limits;
    limits.ioTimeoutMs = 300;
    EXPECT_EQ(HandleFastCgiRequest(CallsFor(log), limits), -1);
    application.join();
    closesocket(listener);
    EXPECT_EQ(log.events, (std::vector<std::string>{"page 504", "end"}));
}

TEST(FcgiRequest, ApplicationThatStopsReadingTheBodyGives504) {
    Winsock winsock;
    int port = 0;
    SOCKET listener = Listen(port);
    // Manual-reset and unsignalled, so the peer holds the connection open without reading until
    // the handler has returned, or for at most 30 s.
    HANDLE clientDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread application([listener, clientDone] {
        SOCKET peer = accept(listener, nullptr, nullptr);
        WaitForSingleObject(clientDone, 30000);
        closesocket(peer);
    });
    char spool[MAX_PATH];
    GetTempPathA(MAX_PATH, spool);
    strcat(spool, "fcgi_request_test_spool.bin");
    // 32 << 20 is 33,554,432 bytes, written below as 32 blocks of 1 MiB, so the unread body fills
    // the socket buffers and the handler's send stalls.
    const size_t length = 32 << 20;
    FILE* file = fopen(spool, "wb");
    std::vector<char> block(1 << 20, 'p');
    for (size_t written = 0; written < length; written += block.size()) fwrite(block.data(), 1, block.size(), file);
    fclose(file);
    CallLog log;
    log.settings = {{"IP", "127.0.0.1"}, {"Port", std::to_string(port)}};
    log.variables["REQUEST_METHOD"] = "POST";
    log.variables["CONTENT_LENGTH"] = std::to_string(length);
    RequestCalls calls = CallsFor(log);
    // The spool file's name is handed back as the post-data value, which here stands for the whole
    // 32 MiB body.
    calls.postData = [&spool]() { return reinterpret_cast<intptr_t>(spool); };
    ClientLimits limits;
    limits.ioTimeoutMs = 300;
    EXPECT_EQ(HandleFastCgiRequest(calls, limits), -1);
    // Signalled only after the handler has given up, so the peer cannot close early and turn the
    // stall into a reset.
    SetEvent(clientDone);
    application.join();
    closesocket(listener);
    CloseHandle(clientDone);
    DeleteFileA(spool);
    EXPECT_EQ(log.events, (std::vector<std::string>{"page 504", "end"}));
}

TEST(FcgiRequest, ReplyAfterEndRequestIsRelayedWithoutWaitingForClose) {
    Winsock winsock;
    int port = 0;
    SOCKET listener = Listen(port);
    HANDLE clientDone = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    std::thread application([listener, clientDone] {
        SOCKET peer = accept(listener, nullptr, nullptr);
        // Reads the request up to the empty stdin record, answers, keeps the
        // connection open until the plug-in is done.
        std::string request;
        char buffer[4096];
        const std::string stdinEnd("\x01\x05", 2);
        // Reads until the last 8 bytes start with version 1 and type 5 (FCGI_STDIN). An empty
        // stdin record is only its 8-byte header, so it ends the request.
        while (request.size() < 8 || request.compare(request.size() - 8, 2, stdinEnd) != 0) {
            int n = recv(peer, buffer, sizeof buffer, 0);
            if (n <= 0) break;
            request.append(buffer, n);
        }
        // Takes the request id from the first record's header so that both reply records carry it.
        uint16_t id = DecodeRecordHeader(reinterpret_cast<const unsigned char*>(request.data())).requestId;
        std::string out = "Content-Type: text/plain\r\n\r\nHello";
        std::string reply = EncodeRecord(FCGI_STDOUT, id, out.data(), out.size()) +
                            EncodeRecord(FCGI_END_REQUEST, id, std::string(8, '\0').data(), 8);
        send(peer, reply.data(), static_cast<int>(reply.size()), 0);
        WaitForSingleObject(clientDone, 10000);
        closesocket(peer);
    });
    CallLog log;
    log.settings = {{"IP", "127.0.0.1"}, {"Port", std::to_string(port)}};
    log.variables["REQUEST_METHOD"] = "GET";
    ClientLimits limits;
    limits.ioTimeoutMs = 5000;
    // The peer keeps the connection open past the handler's return, so 0 here means the handler
    // finished on FCGI_END_REQUEST instead of waiting for a close or the 5000 ms limit.
    EXPECT_EQ(HandleFastCgiRequest(CallsFor(log), limits), 0);
    SetEvent(clientDone);
    application.join();
    closesocket(listener);
    CloseHandle(clientDone);
    // The header block is passed on without its blank line, and Content-Length: 5 is added for
    // "Hello" because the application sent none.
    EXPECT_EQ(log.events, (std::vector<std::string>{"headers Content-Type: text/plain\r\nContent-Length: 5", "write 5",
                                                    "end"}));
}
