/*
 * Runs one FastCGI request for the server. RequestRun reads the address and port settings,
 * connects, sends the begin-request record, the params and the body, then reads the whole reply.
 * The body comes either from memory or from a spool file. The server is then given either an error
 * page or the checked header block and the body. Each path through Run ends with
 * SupportEndRequest, through Fail or at the end of Relay; Run returns -1 after a failure and 0
 * after a relay. FailStep turns the client's failure kind into the status.
 */
#include "fcgi_request.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <limits>

#include "common/program_reply.h"
#include "fcgi_records.h"

namespace {

const char* const DefaultAddress = "127.0.0.1";
const char* const DefaultPort = "9000";

std::string ReadSetting(const RequestCalls& calls, const char* key) {
    static const char section[] = "FastCGI";
    // The section name goes as the code argument, cast from its pointer, and the key as the data;
    // a zero answer means no setting and reads as empty.
    intptr_t value = calls.support(SupportReadSetting, reinterpret_cast<intptr_t>(section), key, strlen(key));
    return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
}

class RequestRun {
public:
    RequestRun(const RequestCalls& calls, const ClientLimits& limits) : calls_(calls) {
        client_.connectTimeoutMs = limits.connectTimeoutMs;
        client_.ioTimeoutMs = limits.ioTimeoutMs;
    }

    int Run();

private:
    int FailStep(int status);
    int Fail(int status, const std::string& message);
    bool SendBody();
    bool SendSpoolFile(const char* name, long long length);
    void LogErrorStream(const FCGI_Reply& reply);
    int Relay(const FCGI_Reply& reply);

    // A reference to the caller's calls, so the run must not outlive the RequestCalls it was made
    // with.
    const RequestCalls& calls_;
    FCGI_Client client_;
    // Set only when the spool file cannot be opened, so Run shows that page and not the client's
    // step text, which would not describe the failure.
    bool spoolFileMissing_ = false;
};

int RequestRun::Run() {
    std::string ip = ReadSetting(calls_, "IP");
    FastCgiTarget target = TargetFromSettings(ip, ReadSetting(calls_, "Port"));
    if (!client_.Connect(target.address, target.port)) return FailStep(502);
    if (!client_.SendRequest(RequestIdFromSocket(client_.SocketHandle()))) return FailStep(500);
    FCGI_Param params;
    BuildRequestParams(params, calls_.serverVar);
    if (!client_.SendParam(params)) return FailStep(500);
    params.Clear();
    if (!SendBody()) {
        if (spoolFileMissing_) return Fail(500, "FastCGI 插件错误：无法打开上传文件。");
        return FailStep(500);
    }
    FCGI_Reply reply;
    bool received = client_.RecvResponse(reply);
    // The connection is closed as soon as the reply is in, before the error stream is logged and
    // the reply relayed.
    client_.Close();
    // The error stream is logged even when reading failed, so whatever stderr arrived before the
    // failure still reaches the log.
    LogErrorStream(reply);
    if (!received) return FailStep(500);
    if (!reply.headerFound) return Fail(502, "FastCGI: FastCGI 应用程序没有返回响应头。");
    if (reply.body.Failed()) return Fail(500, "FastCGI: 无法保存 FastCGI 响应。");
    return Relay(reply);
}

// Ends the request with the page for a failed client step: 502 when no
// connection was made or the reply broke the protocol, 504 when a time limit
// ran out, else the step's own status.
int RequestRun::FailStep(int status) {
    ClientFailure failure = client_.Failure();
    if (failure == ClientFailure::Connect || failure == ClientFailure::Protocol) status = 502;
    if (failure == ClientFailure::TimedOut) status = 504;
    return Fail(status, client_.MakeErrorText());
}

int RequestRun::Fail(int status, const std::string& message) {
    // The error page is sent first, then the connection is closed, and only then is the request
    // ended.
    calls_.support(SupportErrorPage, status, message.data(), message.size());
    client_.Close();
    calls_.support(SupportEndRequest, 0, nullptr, 0);
    return -1;
}

bool RequestRun::SendBody() {
    std::string lengthText = calls_.serverVar("CONTENT_LENGTH");
    // Only the leading digits count, so "12abc" gives 12; a length of zero or below sends no body,
    // and the stdin stream is still ended.
    long long length = lengthText.empty() ? 0 : LeadingNumber(lengthText);
    if (length > 0) {
        intptr_t body = calls_.postData();
        // Zero and VARNE_NO_REQUEST both mean the server has no body to give; the empty stdin
        // record still goes out below.
        if (body != 0 && body != VARNE_NO_REQUEST) {
            const char* bytes = reinterpret_cast<const char*>(body);
            // Up to PostDataThreshold the pointer is the body bytes themselves; above it, the same
            // pointer is taken as the spool file's name.
            bool sent = length <= PostDataThreshold ? client_.SendStdin(bytes, static_cast<size_t>(length))
                                                    : SendSpoolFile(bytes, length);
            if (!sent) return false;
        }
    }
    return client_.EndStdin();
}

// Streams the body from the spool file in pieces; a file shorter than the
// length gives what it holds.
bool RequestRun::SendSpoolFile(const char* name, long long length) {
    FILE* file = fopen(name, "rb");
    if (!file) {
        spoolFileMissing_ = true;
        return false;
    }
    std::string piece(BodyChunkSize, '\0');
    bool sent = true;
    while (sent && length > 0) {
        // The last read asks only for what is left of the length, so file bytes past the length
        // are not sent.
        size_t wanted = static_cast<size_t>(std::min<long long>(length, BodyChunkSize));
        size_t got = fread(&piece[0], 1, wanted, file);
        // A read of zero bytes ends the loop with sent still true, so a file shorter than the
        // length counts as success.
        if (got == 0) break;
        sent = client_.SendStdin(piece.data(), got);
        length -= static_cast<long long>(got);
    }
    fclose(file);
    return sent;
}

// Hands the application's error stream to the error log as one line.
void RequestRun::LogErrorStream(const FCGI_Reply& reply) {
    std::string line = reply.error.Bytes();
    // A line of blanks only gives npos, and npos + 1 wraps to 0, so the whole line is erased and
    // nothing is logged.
    line.erase(line.find_last_not_of(' ') + 1);
    if (line.empty()) return;
    if (reply.errorCut) line += " ...";
    // The terminating NUL is counted in the length handed to the server.
    line += '\0';
    calls_.support(SupportLog, 0, line.data(), line.size());
}

// The reply goes out with one length, the one the client reads it by; one
// whose body fell short of its Content-Length is refused whole.
int RequestRun::Relay(const FCGI_Reply& reply) {
    bool headRequest = calls_.serverVar("REQUEST_METHOD") == "HEAD";
    const std::string& applicationHeader = reply.header.Bytes();
    ProgramBodyLength judged =
        JudgeProgramBodyLength(ProgramHeaderLines(applicationHeader), reply.body.Length(), headRequest);
    if (!judged.sound) return Fail(502, "FastCGI: FastCGI 应用程序的响应不完整或长度无效。");
    std::string header = ClientHeaderBlock(applicationHeader, judged.length);
    bool headerSent = calls_.support(SupportSendHeaders, 0, header.data(), header.size()) != 0;
    uint64_t left = judged.length;
    // Body bytes go out only when the server took the header and the request is not HEAD.
    if (headerSent && !headRequest)
        reply.body.Replay(BodyChunkSize, [&](const char* bytes, size_t n) {
            // The left counter caps what is written at judged.length, so any body bytes past it
            // are dropped.
            size_t piece = static_cast<size_t>(std::min<uint64_t>(n, left));
            if (piece > 0) calls_.writeClient(bytes, piece);
            left -= piece;
        });
    // The request is ended even when the server refused the header.
    calls_.support(SupportEndRequest, 0, nullptr, 0);
    return 0;
}

}  // namespace

FastCgiTarget TargetFromSettings(const std::string& ip, const std::string& port) {
    bool defaults = ip.empty() || port.empty();
    FastCgiTarget target;
    target.address = defaults ? DefaultAddress : ip;
    long long number = LeadingNumber(defaults ? DefaultPort : port);
    // A port outside 1 to 65535 becomes 0; "70000" gives 0, while "8080x" gives 8080.
    target.port = number > 0 && number <= 65535 ? static_cast<int>(number) : 0;
    return target;
}

int HandleFastCgiRequest(const RequestCalls& calls, const ClientLimits& limits) {
    RequestRun run(calls, limits);
    return run.Run();
}

long long LeadingNumber(const std::string& text) {
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    bool negative = false;
    // A sign is read once; "-12" gives -12, and "+-3" gives 0 because the second sign is not a
    // digit.
    if (text[i] == '+' || text[i] == '-') negative = text[i++] == '-';
    long long value = 0;
    // Digits stop once the value reaches this limit, which keeps value * 10 + 9 below the long
    // long maximum; any further digits are ignored, not overflowed.
    const long long limit = std::numeric_limits<long long>::max() / 10 - 1;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9' && value < limit; ++i)
        value = value * 10 + (text[i] - '0');
    return negative ? -value : value;
}
