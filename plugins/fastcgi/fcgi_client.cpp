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
    socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0, WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket_ == INVALID_SOCKET) return Fail("初始化 Socket 失败。(INVALID_SOCKET)");
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    target.sin_addr.s_addr = inet_addr(address.c_str());
    if (port <= 0 || port > 65535 || target.sin_addr.s_addr == INADDR_NONE)
        return Fail("连接 FastCGI 网关失败。");
    if (!ConnectWithin(target)) return false;
    BOOL noDelay = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return true;
}

// Connects and waits at most connectTimeoutMs for the result. The socket
// stays non-blocking: every later wait is one select with its own limit.
bool FCGI_Client::ConnectWithin(const sockaddr_in& target) {
    u_long nonBlocking = 1;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return Fail("连接 FastCGI 网关失败。");
        Readiness ready = WaitFor(Direction::Connect, connectTimeoutMs);
        if (ready == Readiness::TimedOut) return Fail("连接 FastCGI 网关超时。", true);
        if (ready != Readiness::Ready) return Fail("连接 FastCGI 网关失败。");
    }
    return true;
}

// One select on the socket: readable, writable, or for a connect in
// progress writable (connected) or failed.
FCGI_Client::Readiness FCGI_Client::WaitFor(Direction direction, int timeoutMs) {
    fd_set wanted, failed;
    FD_ZERO(&wanted);
    FD_ZERO(&failed);
    FD_SET(socket_, &wanted);
    FD_SET(socket_, &failed);
    timeval limit = {timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    fd_set* readable = direction == Direction::Read ? &wanted : nullptr;
    fd_set* writable = direction == Direction::Read ? nullptr : &wanted;
    int ready = select(0, readable, writable, direction == Direction::Connect ? &failed : nullptr, &limit);
    if (ready == 0) return Readiness::TimedOut;
    if (ready < 0 || (direction == Direction::Connect && FD_ISSET(socket_, &failed))) return Readiness::Failed;
    return Readiness::Ready;
}

bool FCGI_Client::Gather(const std::string& bytes, const char* failText) {
    gathered_ += bytes;
    gatheredSteps_.push_back({gathered_.size(), failText});
    return gathered_.size() < SendGatherLimit || SendGathered();
}

// Sends the gathered bytes; a failure takes the text of the first step that
// did not go out whole.
bool FCGI_Client::SendGathered() {
    size_t sent = 0;
    while (sent < gathered_.size()) {
        int piece = static_cast<int>(std::min<size_t>(gathered_.size() - sent, 1 << 20));
        int n = send(socket_, gathered_.data() + sent, piece, 0);
        Readiness ready = Readiness::Ready;
        if (n == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK) ready = WaitFor(Direction::Write, ioTimeoutMs);
        else if (n <= 0) ready = Readiness::Failed;
        if (ready != Readiness::Ready) {
            size_t step = 0;
            while (gatheredSteps_[step].end <= sent) ++step;
            return Fail(gatheredSteps_[step].failText, ready == Readiness::TimedOut);
        }
        if (n > 0) sent += static_cast<size_t>(n);
    }
    gathered_.clear();
    gatheredSteps_.clear();
    return true;
}

bool FCGI_Client::SendRequest(uint16_t requestId) {
    requestId_ = requestId;
    return Gather(EncodeBeginRequest(requestId), "发送 FastCGI 请求记录失败。[ SendRequest () ]");
}

bool FCGI_Client::SendParam(const FCGI_Param& params) {
    std::string stream;
    if (!EncodeParamsStream(params, requestId_, stream)) {
        // The application sees the request begin, as it would without gathering.
        SendGathered();
        return Fail("FastCGI 参数过长，无法发送。[ SendParam () ]");
    }
    return Gather(stream, "发送 FastCGI 参数数据失败。[ SendParam () ]");
}

bool FCGI_Client::SendStdin(const char* bytes, size_t n) {
    for (size_t offset = 0; offset < n; offset += StdinRecordSize) {
        size_t piece = std::min(n - offset, StdinRecordSize);
        if (!Gather(EncodeRecord(FCGI_STDIN, requestId_, bytes + offset, piece),
                    "发送 FastCGI POST数据失败。[ SendStdin () ]"))
            return false;
    }
    return true;
}

bool FCGI_Client::EndStdin() {
    return Gather(EncodeRecordHeader(FCGI_STDIN, requestId_, 0), "发送 FastCGI 协议尾失败。[ SendStdin () ]");
}

// Takes n bytes from those read ahead, reading the socket in large pieces
// whenever they run out.
FCGI_Client::ReadResult FCGI_Client::ReadExactly(char* buffer, size_t n, size_t& received) {
    received = 0;
    while (received < n) {
        if (receivedStart_ == received_.size()) {
            Readiness ready = WaitFor(Direction::Read, ioTimeoutMs);
            if (ready == Readiness::TimedOut) return ReadResult::TimedOut;
            if (ready == Readiness::Failed) return ReadResult::Closed;
            received_.resize(ReceivePieceSize);
            receivedStart_ = 0;
            int got = recv(socket_, received_.data(), static_cast<int>(received_.size()), 0);
            bool spurious = got == SOCKET_ERROR && WSAGetLastError() == WSAEWOULDBLOCK;
            received_.resize(got > 0 ? static_cast<size_t>(got) : 0);
            if (spurious) continue;
            if (got <= 0) return ReadResult::Closed;
        }
        size_t take = std::min(n - received, received_.size() - receivedStart_);
        std::copy_n(received_.data() + receivedStart_, take, buffer + received);
        receivedStart_ += take;
        received += take;
    }
    return ReadResult::Done;
}

bool FCGI_Client::RecvResponse(FCGI_Reply& reply) {
    if (!SendGathered()) return false;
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
