#include "fcgi_client.h"

#include <ws2tcpip.h>

#include <algorithm>
#include <vector>

#include "fcgi_records.h"

bool FCGI_Client::Fail(const char* text, bool timedOut) {
    errorText_ = text;
    timedOut_ = timedOut;
    return false;
}

bool FCGI_Client::Connect(const std::string& address, int port) {
    WSADATA data;
    if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return Fail("无法启用 Socket。");
    winsockStarted_ = true;
    socket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (socket_ == INVALID_SOCKET) return Fail("初始化 Socket 失败。(INVALID_SOCKET)");
    SetHandleInformation(reinterpret_cast<HANDLE>(socket_), HANDLE_FLAG_INHERIT, 0);
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    target.sin_addr.s_addr = inet_addr(address.c_str());
    if (port <= 0 || port > 65535 || target.sin_addr.s_addr == INADDR_NONE)
        return Fail("连接 FastCGI 网关失败。");
    if (!ConnectWithin(target)) return false;
    SetTimeouts();
    return true;
}

// Connects without blocking and waits at most connectTimeoutMs for the result.
bool FCGI_Client::ConnectWithin(const sockaddr_in& target) {
    u_long nonBlocking = 1;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return Fail("连接 FastCGI 网关失败。");
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket_, &writable);
        FD_SET(socket_, &failed);
        timeval limit = {connectTimeoutMs / 1000, (connectTimeoutMs % 1000) * 1000};
        int ready = select(0, nullptr, &writable, &failed, &limit);
        if (ready == 0) return Fail("连接 FastCGI 网关超时。", true);
        int error = 0;
        int errorSize = sizeof error;
        getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&error), &errorSize);
        if (ready < 0 || FD_ISSET(socket_, &failed) || error != 0) return Fail("连接 FastCGI 网关失败。");
    }
    nonBlocking = 0;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    return true;
}

void FCGI_Client::SetTimeouts() {
    DWORD limit = static_cast<DWORD>(ioTimeoutMs);
    setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&limit), sizeof limit);
    BOOL noDelay = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
}

bool FCGI_Client::SendAll(const std::string& bytes, const char* failText) {
    size_t sent = 0;
    while (sent < bytes.size()) {
        int piece = static_cast<int>(std::min<size_t>(bytes.size() - sent, 1 << 20));
        int n = send(socket_, bytes.data() + sent, piece, 0);
        if (n == SOCKET_ERROR || n <= 0) return Fail(failText, WSAGetLastError() == WSAETIMEDOUT);
        sent += static_cast<size_t>(n);
    }
    return true;
}

bool FCGI_Client::SendRequest(uint16_t requestId) {
    requestId_ = requestId;
    return SendAll(EncodeBeginRequest(requestId), "发送 FastCGI 请求记录失败。[ SendRequest () ]");
}

bool FCGI_Client::SendParam(const FCGI_Param& params) {
    std::string stream;
    if (!EncodeParamsStream(params, requestId_, stream))
        return Fail("FastCGI 参数过长，无法发送。[ SendParam () ]");
    return SendAll(stream, "发送 FastCGI 参数数据失败。[ SendParam () ]");
}

bool FCGI_Client::SendStdin(const char* bytes, size_t n) {
    for (size_t offset = 0; offset < n; offset += StdinRecordSize) {
        size_t piece = std::min(n - offset, StdinRecordSize);
        if (!SendAll(EncodeRecord(FCGI_STDIN, requestId_, bytes + offset, piece),
                     "发送 FastCGI POST数据失败。[ SendStdin () ]"))
            return false;
    }
    return true;
}

bool FCGI_Client::EndStdin() {
    return SendAll(EncodeRecordHeader(FCGI_STDIN, requestId_, 0), "发送 FastCGI 协议尾失败。[ SendStdin () ]");
}

FCGI_Client::ReadResult FCGI_Client::ReadExactly(char* buffer, size_t n, size_t& received) {
    received = 0;
    while (received < n) {
        int piece = static_cast<int>(std::min<size_t>(n - received, 1 << 20));
        int got = recv(socket_, buffer + received, piece, 0);
        if (got == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT) return ReadResult::TimedOut;
        if (got <= 0) return ReadResult::Closed;
        received += static_cast<size_t>(got);
    }
    return ReadResult::Done;
}

bool FCGI_Client::RecvResponse(FCGI_Reply& reply) {
    const char* timeoutText = "接收 FastCGI 响应超时。[ RecvResponse () ]";
    std::vector<char> content;
    for (;;) {
        unsigned char head[FCGI_HEADER_LEN];
        size_t received = 0;
        ReadResult result = ReadExactly(reinterpret_cast<char*>(head), sizeof head, received);
        if (result == ReadResult::TimedOut) return Fail(timeoutText, true);
        if (result == ReadResult::Closed) return true;
        RecordHeader header = DecodeRecordHeader(head);
        content.resize(header.contentLength + header.paddingLength);
        result = ReadExactly(content.data(), content.size(), received);
        if (header.type == FCGI_END_REQUEST) {
            if (result == ReadResult::TimedOut) return Fail(timeoutText, true);
            if (result == ReadResult::Closed) return Fail("接收 FastCGI 结束记录失败。[ RecvResponse () ]");
            return true;
        }
        if (result == ReadResult::TimedOut) return Fail(timeoutText, true);
        size_t contentReceived = std::min(received, header.contentLength);
        if (header.type == FCGI_STDOUT) AddReplyOutput(reply, content.data(), contentReceived);
        if (header.type == FCGI_STDERR) AddReplyError(reply, content.data(), contentReceived);
        if (result == ReadResult::Closed || reply.headerTooLong) return true;
    }
}

void FCGI_Client::Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
    if (winsockStarted_) WSACleanup();
    winsockStarted_ = false;
}

std::string FCGI_Client::MakeErrorText() const {
    return "FastCGI: " + errorText_;
}
