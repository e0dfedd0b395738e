// FastCGI client: one blocking TCP connection to an application for one
// request in the responder role.
#pragma once
#include <winsock2.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "fcgi_cache.h"
#include "fcgi_reply.h"

constexpr int DefaultConnectTimeoutMs = 10000;
// Longest wait for the application to take or send the next bytes.
constexpr int DefaultIoTimeoutMs = 60000;

class FCGI_Client {
public:
    FCGI_Client() = default;
    ~FCGI_Client() { Close(); }
    FCGI_Client(const FCGI_Client&) = delete;
    FCGI_Client& operator=(const FCGI_Client&) = delete;

    // Each operation returns true on success; on failure it keeps the failed
    // step's text and returns false.
    bool Connect(const std::string& address, int port);
    bool SendRequest(uint16_t requestId);
    bool SendParam(const FCGI_Param& params);
    // Adds body bytes to the stdin stream, in records of at most 40960 bytes.
    bool SendStdin(const char* bytes, size_t n);
    // Ends the stdin stream with the empty stdin record.
    bool EndStdin();
    // Reads records up to the end-request record or the close of the
    // connection. A reply cut short keeps what arrived.
    bool RecvResponse(FCGI_Reply& reply);
    // Closes the connection and ends this client's use of Winsock.
    void Close();

    // "FastCGI: " followed by the last failure's text.
    std::string MakeErrorText() const;
    // True when the last failure was a time limit running out.
    bool TimedOut() const { return timedOut_; }
    uintptr_t SocketHandle() const { return static_cast<uintptr_t>(socket_); }

    int connectTimeoutMs = DefaultConnectTimeoutMs;
    int ioTimeoutMs = DefaultIoTimeoutMs;

private:
    enum class ReadResult { Done, Closed, TimedOut };

    bool Fail(const char* text, bool timedOut = false);
    bool ConnectWithin(const sockaddr_in& address);
    void SetTimeouts();
    bool SendAll(const std::string& bytes, const char* failText);
    ReadResult ReadExactly(char* buffer, size_t n, size_t& received);

    std::string errorText_;
    bool timedOut_ = false;
    SOCKET socket_ = INVALID_SOCKET;
    bool winsockStarted_ = false;
    uint16_t requestId_ = 0;
};
