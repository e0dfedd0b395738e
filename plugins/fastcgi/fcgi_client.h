// FastCGI client: one TCP connection to an application for one request in
// the responder role. The connect is waited for with one select; sends and
// receives are overlapped and waited for on the thread's event, each send
// with its own time limit and the whole reply with one.
//
// Every socket call is a round trip to the system (under Wine, to its one
// server process, which all threads of all programs share), so the client
// makes as few as it can: the records go out gathered in as few sends as
// their size allows and the reply is read in large pieces, each waited for
// only when it is not done at once.
#pragma once
#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fcgi_cache.h"
#include "fcgi_reply.h"

constexpr int DefaultConnectTimeoutMs = 10000;
// Longest wait for the application to take the next bytes, and for its
// whole reply.
constexpr int DefaultIoTimeoutMs = 60000;
// Records gathered beyond this many bytes are sent before more are added.
constexpr size_t SendGatherLimit = 65536;
// Largest piece asked of the socket at once when the reply is read.
constexpr size_t ReceivePieceSize = 65536;

// What made the last operation fail.
enum class ClientFailure {
    None,
    Connect,   // no connection to the application
    Step,      // a send or receive on the connection
    TimedOut,  // a time limit ran out
    Protocol,  // the reply broke the protocol or was cut short
};

class FCGI_Client {
public:
    FCGI_Client() = default;
    ~FCGI_Client() { Close(); }
    FCGI_Client(const FCGI_Client&) = delete;
    FCGI_Client& operator=(const FCGI_Client&) = delete;

    // Each operation returns true on success; on failure it keeps the failed
    // step's text and returns false. The records of SendRequest, SendParam,
    // SendStdin and EndStdin are gathered and go out at the latest when the
    // reply is read; a failed send carries the text of the step whose bytes
    // it could not send.
    bool Connect(const std::string& address, int port);
    bool SendRequest(uint16_t requestId);
    bool SendParam(const FCGI_Param& params);
    // Adds body bytes to the stdin stream, in records of at most 40960 bytes.
    bool SendStdin(const char* bytes, size_t n);
    // Ends the stdin stream with the empty stdin record.
    bool EndStdin();
    // Reads records up to this request's end-request record. A connection
    // that closes before it, and a record of another version or request id,
    // are failures; so is a reply that takes longer than ioTimeoutMs. Output
    // without a header end within its limit stops the reading early.
    bool RecvResponse(FCGI_Reply& reply);
    // Closes the connection.
    void Close();

    // "FastCGI: " followed by the last failure's text.
    std::string MakeErrorText() const;
    ClientFailure Failure() const { return failure_; }
    uintptr_t SocketHandle() const { return static_cast<uintptr_t>(socket_); }

    int connectTimeoutMs = DefaultConnectTimeoutMs;
    int ioTimeoutMs = DefaultIoTimeoutMs;

private:
    enum class ReadResult { Done, Closed, TimedOut };
    enum class Outcome { Done, Failed, TimedOut };

    // Bytes of one step and the text its failure gives.
    struct GatheredStep {
        size_t end;  // offset in the gathered bytes just past the step's bytes
        const char* failText;
    };

    bool Fail(const char* text, ClientFailure failure = ClientFailure::Step);
    bool FailSend(size_t sent, Outcome outcome);
    WSAOVERLAPPED* FreshOverlapped();
    Outcome Finish(bool doneAtOnce, int timeoutMs, DWORD& transferred);
    bool ConnectWithin(const sockaddr_in& target);
    bool Gather(const std::string& bytes, const char* failText);
    bool SendGathered();
    ReadResult ReceivePiece(int timeoutMs);

    std::string errorText_;
    ClientFailure failure_ = ClientFailure::None;
    SOCKET socket_ = INVALID_SOCKET;
    WSAOVERLAPPED overlapped_ = {};
    uint16_t requestId_ = 0;
    std::string gathered_;
    std::vector<GatheredStep> gatheredSteps_;
    std::vector<char> received_;  // the last piece of the reply read
};

// Closes the calling thread's event for socket waits, if it has one (when the
// thread ends).
void ReleaseThreadSocketEvent();
