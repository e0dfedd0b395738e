#include "fcgi_client.h"

#include <algorithm>
#include <atomic>
#include <vector>

#include "fcgi_record_reader.h"
#include "fcgi_records.h"

namespace {

const char* const ConnectFailText = "连接 FastCGI 网关失败。";

// The thread-local slot of each thread's event for socket waits, taken on
// first use.
std::atomic<DWORD> g_eventSlot{TLS_OUT_OF_INDEXES};

DWORD EventSlot() {
    DWORD slot = g_eventSlot.load();
    if (slot != TLS_OUT_OF_INDEXES) return slot;
    DWORD fresh = TlsAlloc();
    if (fresh != TLS_OUT_OF_INDEXES && !g_eventSlot.compare_exchange_strong(slot, fresh)) TlsFree(fresh);
    return g_eventSlot.load();
}

// The calling thread's event: made once per thread rather than once per
// request, since making and closing one are calls to the system as well.
HANDLE ThreadSocketEvent() {
    DWORD slot = EventSlot();
    if (slot == TLS_OUT_OF_INDEXES) return nullptr;
    HANDLE event = TlsGetValue(slot);
    if (!event) {
        event = CreateEventW(nullptr, TRUE, FALSE, nullptr);
        TlsSetValue(slot, event);
    }
    return event;
}

// Winsock is started once for the process and never ended by a request. Its
// start count is shared by every thread without a lock under Wine, so starts
// and ends made per request on several threads at once lose counts; when the
// count reaches 0, every socket of the process is closed, the server's
// listening socket with them.
bool WinsockReady() {
    static const bool started = [] {
        WSADATA data;
        return WSAStartup(MAKEWORD(2, 2), &data) == 0;
    }();
    return started;
}

}  // namespace

void ReleaseThreadSocketEvent() {
    DWORD slot = g_eventSlot.load();
    if (slot == TLS_OUT_OF_INDEXES) return;
    HANDLE event = TlsGetValue(slot);
    if (!event) return;
    CloseHandle(event);
    TlsSetValue(slot, nullptr);
}

bool FCGI_Client::Fail(const char* text, ClientFailure failure) {
    errorText_ = text;
    failure_ = failure;
    return false;
}

bool FCGI_Client::Connect(const std::string& address, int port) {
    if (!WinsockReady()) return Fail("无法启用 Socket。", ClientFailure::Connect);
    sockaddr_in target = {};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<u_short>(port));
    target.sin_addr.s_addr = inet_addr(address.c_str());
    if (port <= 0 || port > 65535 || target.sin_addr.s_addr == INADDR_NONE)
        return Fail(ConnectFailText, ClientFailure::Connect);
    overlapped_.hEvent = ThreadSocketEvent();
    if (overlapped_.hEvent)
        socket_ = WSASocketW(AF_INET, SOCK_STREAM, IPPROTO_TCP, nullptr, 0,
                             WSA_FLAG_OVERLAPPED | WSA_FLAG_NO_HANDLE_INHERIT);
    if (socket_ == INVALID_SOCKET) return Fail("初始化 Socket 失败。(INVALID_SOCKET)", ClientFailure::Connect);
    return ConnectWithin(target);
}

// Connects without blocking and waits at most connectTimeoutMs for the
// result, with no explicit bind: the system picks the local port at the
// connect, where it may take one that still waits after an earlier close to
// the same application (a bind beforehand may not, and the ports run out
// under an application that lets the client close first). The socket stays
// non-blocking; its sends and receives are overlapped.
bool FCGI_Client::ConnectWithin(const sockaddr_in& target) {
    u_long nonBlocking = 1;
    ioctlsocket(socket_, FIONBIO, &nonBlocking);
    if (connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) == SOCKET_ERROR) {
        if (WSAGetLastError() != WSAEWOULDBLOCK) return Fail(ConnectFailText, ClientFailure::Connect);
        fd_set writable, failed;
        FD_ZERO(&writable);
        FD_ZERO(&failed);
        FD_SET(socket_, &writable);
        FD_SET(socket_, &failed);
        timeval limit = {connectTimeoutMs / 1000, (connectTimeoutMs % 1000) * 1000};
        int ready = select(0, nullptr, &writable, &failed, &limit);
        if (ready == 0) return Fail("连接 FastCGI 网关超时。", ClientFailure::TimedOut);
        if (ready < 0 || FD_ISSET(socket_, &failed)) return Fail(ConnectFailText, ClientFailure::Connect);
    }
    BOOL noDelay = TRUE;
    setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&noDelay), sizeof noDelay);
    return true;
}

WSAOVERLAPPED* FCGI_Client::FreshOverlapped() {
    HANDLE event = overlapped_.hEvent;
    overlapped_ = {};
    overlapped_.hEvent = event;
    return &overlapped_;
}

// The outcome of the overlapped operation just started: done at once, or
// after a wait of at most timeoutMs. One that runs out of time is cancelled
// and waited for, since the system writes its result into overlapped_.
FCGI_Client::Outcome FCGI_Client::Finish(bool doneAtOnce, int timeoutMs, DWORD& transferred) {
    if (doneAtOnce) return Outcome::Done;
    if (WSAGetLastError() != WSA_IO_PENDING) return Outcome::Failed;
    bool late = WaitForSingleObject(overlapped_.hEvent, static_cast<DWORD>(timeoutMs)) == WAIT_TIMEOUT;
    if (late) {
        CancelIoEx(reinterpret_cast<HANDLE>(socket_), &overlapped_);
        WaitForSingleObject(overlapped_.hEvent, INFINITE);
    }
    DWORD flags = 0;
    if (WSAGetOverlappedResult(socket_, &overlapped_, &transferred, FALSE, &flags)) return Outcome::Done;
    return late ? Outcome::TimedOut : Outcome::Failed;
}

// A failed send takes the text of the first step that did not go out whole.
bool FCGI_Client::FailSend(size_t sent, Outcome outcome) {
    size_t step = 0;
    while (step + 1 < gatheredSteps_.size() && gatheredSteps_[step].end <= sent) ++step;
    return Fail(gatheredSteps_[step].failText,
                outcome == Outcome::TimedOut ? ClientFailure::TimedOut : ClientFailure::Step);
}

bool FCGI_Client::Gather(const std::string& bytes, const char* failText) {
    gathered_ += bytes;
    gatheredSteps_.push_back({gathered_.size(), failText});
    return gathered_.size() < SendGatherLimit || SendGathered();
}

bool FCGI_Client::SendGathered() {
    size_t sent = 0;
    while (sent < gathered_.size()) {
        WSABUF buffer = {static_cast<ULONG>(std::min<size_t>(gathered_.size() - sent, 1 << 20)), &gathered_[sent]};
        DWORD n = 0;
        bool doneAtOnce = WSASend(socket_, &buffer, 1, &n, 0, FreshOverlapped(), nullptr) == 0;
        Outcome outcome = Finish(doneAtOnce, ioTimeoutMs, n);
        if (outcome != Outcome::Done || n == 0) return FailSend(sent, outcome);
        sent += n;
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

// Reads the next piece of the reply, waiting at most timeoutMs.
FCGI_Client::ReadResult FCGI_Client::ReceivePiece(int timeoutMs) {
    received_.resize(ReceivePieceSize);
    WSABUF buffer = {static_cast<ULONG>(received_.size()), received_.data()};
    DWORD got = 0, flags = 0;
    bool doneAtOnce = WSARecv(socket_, &buffer, 1, &got, &flags, FreshOverlapped(), nullptr) == 0;
    Outcome outcome = Finish(doneAtOnce, timeoutMs, got);
    received_.resize(outcome == Outcome::Done ? got : 0);
    if (outcome == Outcome::TimedOut) return ReadResult::TimedOut;
    return received_.empty() ? ReadResult::Closed : ReadResult::Done;
}

// The whole reply must arrive within ioTimeoutMs: an application that sends
// a byte now and then is not waited for without end.
bool FCGI_Client::RecvResponse(FCGI_Reply& reply) {
    if (!SendGathered()) return false;
    const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(ioTimeoutMs);
    FCGI_RecordReader reader(reply, requestId_);
    for (;;) {
        ULONGLONG now = GetTickCount64();
        ReadResult result = ReceivePiece(now < deadline ? static_cast<int>(deadline - now) : 0);
        if (result == ReadResult::TimedOut)
            return Fail("接收 FastCGI 响应超时。[ RecvResponse () ]", ClientFailure::TimedOut);
        if (result == ReadResult::Closed) {
            if (reader.InEndRecord()) return Fail("接收 FastCGI 结束记录失败。[ RecvResponse () ]");
            return Fail("FastCGI 应用程序的响应不完整。[ RecvResponse () ]", ClientFailure::Protocol);
        }
        reader.Take(received_.data(), received_.size());
        switch (reader.State()) {
        case RecordStreamState::Ended: return true;
        case RecordStreamState::WrongVersion:
            return Fail("FastCGI 记录的版本不符。[ RecvResponse () ]", ClientFailure::Protocol);
        case RecordStreamState::WrongRequest:
            return Fail("FastCGI 记录的请求编号不符。[ RecvResponse () ]", ClientFailure::Protocol);
        case RecordStreamState::Reading: break;
        }
        if (reply.headerTooLong) return true;
    }
}

void FCGI_Client::Close() {
    if (socket_ != INVALID_SOCKET) closesocket(socket_);
    socket_ = INVALID_SOCKET;
}

std::string FCGI_Client::MakeErrorText() const {
    return "FastCGI: " + errorText_;
}
