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
        if (n == SOCKET_ERROR || n <= 0) {
            bool timedOut = WSAGetLastError() == WSAETIMEDOUT;
            size_t step = 0;
            while (gatheredSteps_[step].end <= sent) ++step;
            return Fail(gatheredSteps_[step].failText, timedOut);
        }
        sent += static_cast<size_t>(n);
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
    if (!EncodeParamsStream(params, requestId_, stream))
        return Fail("FastCGI 参数过长，无法发送。[ SendParam () ]");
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
            received_.resize(ReceivePieceSize);
            receivedStart_ = 0;
            int got = recv(socket_, received_.data(), static_cast<int>(received_.size()), 0);
            bool timedOut = got == SOCKET_ERROR && WSAGetLastError() == WSAETIMEDOUT;
            received_.resize(got > 0 ? static_cast<size_t>(got) : 0);
            if (timedOut) return ReadResult::TimedOut;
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
