#include "cgi_exchange.h"

#include <algorithm>
#include <optional>
#include <vector>

namespace {

constexpr DWORD kOutputReadSize = 10240;
constexpr DWORD kBodyPieceSize = 65536;
constexpr DWORD kErrorReadSize = 4096;

// One overlapped transfer on one of the plug-in's pipe ends.
class PipeTransfer {
public:
    explicit PipeTransfer(HANDLE* handle, DWORD bufferSize) : handle_(handle), buffer_(bufferSize) {
        overlapped_.hEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    }
    ~PipeTransfer() {
        Cancel();
        if (overlapped_.hEvent) CloseHandle(overlapped_.hEvent);
    }
    PipeTransfer(const PipeTransfer&) = delete;
    PipeTransfer& operator=(const PipeTransfer&) = delete;

    bool Ready() const { return overlapped_.hEvent != nullptr; }
    bool Pending() const { return pending_; }
    HANDLE Event() const { return overlapped_.hEvent; }
    char* Buffer() { return buffer_.data(); }

    bool StartRead() {
        return Started(ReadFile(*handle_, buffer_.data(), static_cast<DWORD>(buffer_.size()), nullptr, &overlapped_));
    }
    bool StartWrite(const char* data, DWORD count) {
        return Started(WriteFile(*handle_, data, count, nullptr, &overlapped_));
    }

    // The byte count of the finished transfer; false with the thread's last error when it failed.
    bool Finish(DWORD* count) {
        pending_ = false;
        return GetOverlappedResult(*handle_, &overlapped_, count, FALSE) != FALSE;
    }

    // Stops a pending transfer and waits until the system no longer uses the buffer.
    void Cancel() {
        if (!pending_) return;
        DWORD count = 0;
        CancelIoEx(*handle_, &overlapped_);
        GetOverlappedResult(*handle_, &overlapped_, &count, TRUE);
        pending_ = false;
    }

private:
    bool Started(BOOL done) {
        if (!done && GetLastError() != ERROR_IO_PENDING) return false;
        pending_ = true;
        return true;
    }

    HANDLE* handle_;
    std::vector<char> buffer_;
    OVERLAPPED overlapped_ = {};
    bool pending_ = false;
};

bool IsClosedPipe(DWORD error) {
    return error == ERROR_BROKEN_PIPE || error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
}

// Feeds the body to the program piece by piece, from memory or from the spool file.
class BodyFeeder {
public:
    BodyFeeder(const CgiBody& body, PipeTransfer* transfer) : body_(body), transfer_(transfer) {}

    // Starts the next write; false when nothing is left to write or a write or
    // a file read failed (then Error() says why).
    bool StartNext() {
        if (pieceDone_ == pieceLength_ && !LoadPiece()) return false;
        if (!transfer_->StartWrite(piece_ + pieceDone_, pieceLength_ - pieceDone_)) return Fail(GetLastError());
        return true;
    }

    // Counts a finished write; false when it failed.
    bool Finish() {
        DWORD count = 0;
        if (!transfer_->Finish(&count)) return Fail(GetLastError());
        pieceDone_ += count;
        return true;
    }

    DWORD Error() const { return error_; }

private:
    uint64_t Total() const { return body_.file ? body_.fileLength : body_.memoryLength; }

    bool LoadPiece() {
        if (taken_ >= Total()) return false;
        DWORD wanted = static_cast<DWORD>(std::min<uint64_t>(kBodyPieceSize, Total() - taken_));
        DWORD count = wanted;
        if (body_.file) {
            if (!ReadFile(body_.file, transfer_->Buffer(), wanted, &count, nullptr)) return Fail(GetLastError());
            if (count == 0) return Fail(ERROR_HANDLE_EOF);
            piece_ = transfer_->Buffer();
        } else {
            piece_ = body_.memory + taken_;
        }
        taken_ += count;
        pieceLength_ = count;
        pieceDone_ = 0;
        return true;
    }

    bool Fail(DWORD error) {
        error_ = error ? error : ERROR_WRITE_FAULT;
        return false;
    }

    const CgiBody& body_;
    PipeTransfer* transfer_;
    uint64_t taken_ = 0;
    const char* piece_ = nullptr;
    DWORD pieceLength_ = 0;
    DWORD pieceDone_ = 0;
    DWORD error_ = 0;
};

// The three transfers of one exchange; each step says whether the exchange is over.
class Exchange {
public:
    Exchange(CgiPipes* pipes, const CgiBody& body, OutputBuffer* output)
        : pipes_(pipes),
          output_(output),
          reading_(&pipes->outputRead, kOutputReadSize),
          writing_(&pipes->inputWrite, kBodyPieceSize),
          draining_(&pipes->errorRead, kErrorReadSize),
          feeder_(body, &writing_) {}

    ExchangeResult Run(DWORD timeLimit) {
        ULONGLONG deadline = GetTickCount64() + timeLimit;
        if (std::optional<ExchangeResult> ended = Start()) return *ended;
        for (;;) {
            PipeTransfer* done = nullptr;
            if (!WaitForNext(deadline, &done)) return {ExchangeEnd::TimedOut, 0};
            std::optional<ExchangeResult> ended;
            if (done == &reading_) ended = OnOutput();
            else if (done == &writing_) ended = OnBodyWritten();
            else OnErrorOutput();
            if (ended) return *ended;
        }
    }

private:
    std::optional<ExchangeResult> Start() {
        if (!reading_.Ready() || !writing_.Ready() || !draining_.Ready())
            return ExchangeResult{ExchangeEnd::BodyNotWritten, GetLastError()};
        if (!StartBody()) return ExchangeResult{ExchangeEnd::BodyNotWritten, feeder_.Error()};
        if (!reading_.StartRead()) return ExchangeResult{ExchangeEnd::OutputEnded, 0};
        draining_.StartRead();
        return std::nullopt;
    }

    // False when the deadline passed first.
    bool WaitForNext(ULONGLONG deadline, PipeTransfer** done) {
        HANDLE events[3];
        PipeTransfer* transfers[3];
        DWORD count = 0;
        for (PipeTransfer* transfer : {&reading_, &writing_, &draining_}) {
            if (!transfer->Pending()) continue;
            events[count] = transfer->Event();
            transfers[count++] = transfer;
        }
        ULONGLONG now = GetTickCount64();
        if (now >= deadline) return false;
        DWORD waited = WaitForMultipleObjects(count, events, FALSE, static_cast<DWORD>(deadline - now));
        if (waited >= WAIT_OBJECT_0 + count) return false;
        *done = transfers[waited - WAIT_OBJECT_0];
        return true;
    }

    // The end of the body, or a program that closed its input, closes the plug-in's end of the input.
    bool StartBody() {
        if (feeder_.StartNext()) return true;
        if (feeder_.Error() && !IsClosedPipe(feeder_.Error())) return false;
        CloseHandleOnce(&pipes_->inputWrite);
        return true;
    }

    std::optional<ExchangeResult> OnOutput() {
        DWORD got = 0;
        if (!reading_.Finish(&got)) return ExchangeResult{ExchangeEnd::OutputEnded, 0};
        if (!output_->Append(reading_.Buffer(), got)) return ExchangeResult{ExchangeEnd::OutOfMemory, 0};
        if (!reading_.StartRead()) return ExchangeResult{ExchangeEnd::OutputEnded, 0};
        return std::nullopt;
    }

    std::optional<ExchangeResult> OnBodyWritten() {
        if (!feeder_.Finish()) {
            if (!IsClosedPipe(feeder_.Error())) return ExchangeResult{ExchangeEnd::BodyNotWritten, feeder_.Error()};
            CloseHandleOnce(&pipes_->inputWrite);
            return std::nullopt;
        }
        if (!StartBody()) return ExchangeResult{ExchangeEnd::BodyNotWritten, feeder_.Error()};
        return std::nullopt;
    }

    // Standard error is read only to keep the program from blocking on it.
    void OnErrorOutput() {
        DWORD got = 0;
        if (draining_.Finish(&got)) draining_.StartRead();
    }

    CgiPipes* pipes_;
    OutputBuffer* output_;
    PipeTransfer reading_;
    PipeTransfer writing_;
    PipeTransfer draining_;
    BodyFeeder feeder_;
};

}  // namespace

ExchangeResult RunCgiExchange(CgiPipes* pipes, const CgiBody& body, OutputBuffer* output, DWORD timeLimit) {
    return Exchange(pipes, body, output).Run(timeLimit);
}
