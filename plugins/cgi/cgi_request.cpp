#include "cgi_request.h"

#include <windows.h>

#include <algorithm>
#include <string>

#include "cgi_environment.h"
#include "cgi_exchange.h"
#include "cgi_process.h"
#include "cgi_response.h"
#include "common/code_page.h"
#include "common/program_reply.h"

namespace {

constexpr uint64_t kBodyChunkSize = 40960;
constexpr DWORD kExitWait = 1000;

void SendErrorReply(const CgiCallbacks& server, int32_t status, const Text& message) {
    server.serverSupport(server.id, SupportErrorPage, status, message.empty() ? nullptr : message.data(),
                         static_cast<int32_t>(message.size()));
    server.serverSupport(server.id, SupportEndRequest, 0, nullptr, 0);
}

Text ReadCgiApp(const CgiCallbacks& server) {
    static const char kSection[] = "CGI";
    static const char kKey[] = "app";
    intptr_t value = server.serverSupport(server.id, SupportReadSetting, reinterpret_cast<intptr_t>(kSection), kKey,
                                          static_cast<int32_t>(sizeof(kKey) - 1));
    return value ? Text(reinterpret_cast<const char*>(value)) : Text();
}

// True when the path, or the path with ".exe", names a file, as the system finds programs.
bool IsProgramFile(const Text& path) {
    for (const Text& name : {path, path + ".exe"}) {
        DWORD attributes = GetFileAttributesA(name.c_str());
        if (attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY)) return true;
    }
    return false;
}

const char* PipeFailureMessage(PipeKind kind) {
    switch (kind) {
    case PipeKind::Output: return "无法创建 CGI 程序 Stdout 通道。";
    case PipeKind::Input: return "无法创建 CGI 程序 Stdin 通道。";
    default: return "无法创建 CGI 程序 Stderr 通道。";
    }
}

enum class BodyOutcome { Ready, SpoolNotOpened, SpoolEmpty };

// The spool file, streamed to the program later; one shorter than the length
// the request claims gives no body.
BodyOutcome OpenSpoolFile(const char* name, int64_t length, CgiBody* body) {
    HANDLE file = CreateFileA(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                              FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE) return BodyOutcome::SpoolNotOpened;
    LARGE_INTEGER size = {};
    GetFileSizeEx(file, &size);
    if (size.QuadPart <= 0 || size.QuadPart < length) {
        CloseHandle(file);
        return size.QuadPart <= 0 ? BodyOutcome::SpoolEmpty : BodyOutcome::Ready;
    }
    body->file = file;
    body->fileLength = static_cast<uint64_t>(length);
    return BodyOutcome::Ready;
}

// The request body as the server holds it. A Content-Length that is no plain
// number, or that the server's copy of the body does not bear out, gives no body.
BodyOutcome OpenRequestBody(const CgiCallbacks& server, CgiBody* body) {
    if (ToUpperText(QueryServerVar(server.getServerVar, server.id, "REQUEST_METHOD")) != "POST")
        return BodyOutcome::Ready;
    int64_t length = 0;
    if (!ParseContentLength(QueryServerVar(server.getServerVar, server.id, "CONTENT_LENGTH"), &length) ||
        length == 0)
        return BodyOutcome::Ready;
    intptr_t held = server.getPostData(server.id);
    if (held == 0 || held == VARNE_NO_REQUEST) return BodyOutcome::Ready;
    if (length > PostDataThreshold) return OpenSpoolFile(reinterpret_cast<const char*>(held), length, body);
    body->memory = reinterpret_cast<const char*>(held);
    body->memoryLength = static_cast<uint64_t>(length);
    return BodyOutcome::Ready;
}

void SendBody(const CgiCallbacks& server, const char* body, uint64_t total) {
    uint64_t sent = 0;
    do {
        uint64_t piece = std::min(kBodyChunkSize, total - sent);
        server.writeClient(server.id, body + sent, static_cast<int32_t>(piece));
        sent += piece;
    } while (sent < total);
}

// The header block with the reply's length, the body unless the request is
// HEAD, the end. A reply whose body fell short of its Content-Length is
// refused with the 502 page.
void SendCgiReply(const CgiCallbacks& server, const OutputBuffer& output, bool isHead) {
    size_t headerLength = 0;
    size_t bodyStart = 0;
    Bytes rawHeader;
    if (FindCgiHeaderEnd(output.Data(), output.Size(), &headerLength, &bodyStart))
        rawHeader.assign(output.Data(), headerLength);
    ProgramBodyLength judged = JudgeProgramBodyLength(ProgramHeaderLines(rawHeader), output.Size() - bodyStart, isHead);
    if (!judged.sound) {
        SendErrorReply(server, 502, "CGI 程序的响应不完整或长度无效。");
        return;
    }
    Bytes block = BuildCgiHeaderBlock(judged.length, NormaliseCgiHeader(rawHeader));
    server.serverSupport(server.id, SupportSendHeaders, 0, block.data(), static_cast<int32_t>(block.size()));
    if (!isHead) SendBody(server, output.Data() + bodyStart, judged.length);
    server.serverSupport(server.id, SupportEndRequest, 0, nullptr, 0);
}

// A program that closed its output without writing anything: ended, and told apart
// by whether it was still running.
void AnswerMissingOutput(const CgiCallbacks& server, CgiProgram* program) {
    WaitForCgiProgramEnd(*program, kExitWait);
    DWORD exitCode = 0;
    GetExitCodeProcess(program->process, &exitCode);
    EndCgiProgram(program);
    SendErrorReply(server, 500,
                   exitCode == STILL_ACTIVE ? "未收到CGI接口的传回收据，接口出现未知错误。"
                                            : "未收到CGI接口的传回收据，进程意外退出。");
}

const char* BodyFailureMessage(BodyOutcome outcome) {
    return outcome == BodyOutcome::SpoolNotOpened ? "无法打开 POST 缓存文件。" : "无效的 POST 数据。";
}

// Ends the program and answers with an error page for a body it could not be given.
int32_t FailBody(const CgiCallbacks& server, CgiProgram* program, CgiPipes* pipes, BodyOutcome outcome) {
    EndCgiProgram(program);
    ClosePipes(pipes);
    SendErrorReply(server, 500, BodyFailureMessage(outcome));
    return -1;
}

// The answer once the exchange with the program is over; the program ends with it.
int32_t AnswerExchange(const CgiCallbacks& server, const ExchangeResult& result, bool bodyFromSpool,
                       const OutputBuffer& output, CgiProgram* program) {
    switch (result.end) {
    case ExchangeEnd::TimedOut:
        SendErrorReply(server, 504, Text());
        EndCgiProgram(program);
        return 0;
    case ExchangeEnd::OutOfMemory:
        EndCgiProgram(program);
        SendErrorReply(server, 500, "内存不足，无法保存 CGI 程序的输出。");
        return 0;
    case ExchangeEnd::BodyNotWritten:
        EndCgiProgram(program);
        SendErrorReply(server, 500, bodyFromSpool ? Text("无法写入 POST 数据。")
                                                  : "无法写入 POST 数据。\r\n" + std::to_string(result.error));
        return -1;
    case ExchangeEnd::OutputEnded:
        break;
    }
    if (output.Size() == 0) {
        AnswerMissingOutput(server, program);
        return 0;
    }
    bool isHead = ToUpperText(QueryServerVar(server.getServerVar, server.id, "REQUEST_METHOD")) == "HEAD";
    SendCgiReply(server, output, isHead);
    EndCgiProgram(program);
    return 0;
}

}  // namespace

int32_t HandleCgiRequest(const CgiCallbacks& server, const Text& windowsDirectory, unsigned long timeLimit) {
    Bytes environment = BuildCgiEnvironment(server.getServerVar, server.id, windowsDirectory);
    Text app = ReadCgiApp(server);

    CgiPipes pipes;
    PipeKind failedPipe = PipeKind::Output;
    if (!CreateCgiPipes(&pipes, &failedPipe)) {
        DWORD error = GetLastError();
        SendErrorReply(server, 502, PipeFailureMessage(failedPipe));
        return static_cast<int32_t>(error);
    }
    CgiProgram program;
    std::wstring directory = ToWide(CgiWorkingDirectory(app, IsProgramFile));
    if (!StartCgiProgram(ToWide(app), directory, environment, pipes, &program)) {
        DWORD error = GetLastError();
        ClosePipes(&pipes);
        SendErrorReply(server, 502, "无法启动 CGI 进程。");
        return static_cast<int32_t>(error);
    }
    CloseProgramEnds(&pipes);

    CgiBody body;
    BodyOutcome outcome = OpenRequestBody(server, &body);
    if (outcome != BodyOutcome::Ready) return FailBody(server, &program, &pipes, outcome);

    OutputBuffer output;
    ExchangeResult result = RunCgiExchange(&pipes, body, &output, timeLimit);
    bool bodyFromSpool = body.file != nullptr;
    if (bodyFromSpool) CloseHandle(body.file);
    ClosePipes(&pipes);
    return AnswerExchange(server, result, bodyFromSpool, output, &program);
}
