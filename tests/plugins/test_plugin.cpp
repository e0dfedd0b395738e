// A plug-in for the tests. The query string of the request ("mode" or
// "mode=argument") picks what it does; every mode but noend and the faults
// ends the request with SupportEndRequest.
//   fault=null       writes through a null pointer
//   fault=divide     divides by zero
//   fault=overflow   overflows its stack
//   fault=throw      throws a C++ exception that nothing in the plug-in catches
//   fault=late       sends its header and part of the body, then writes through null
//   handled=seh      raises an access violation and handles it itself
//   handled=throw    throws a C++ exception and catches it itself
//   show=init        replies with the arguments and the count of its Init calls
//   var=NAME         replies with the server variable NAME
//   post             replies with the request body, read from memory or from
//                    the spool file as CONTENT_LENGTH says
//   postdata         replies with what GetPostData gives: -1, 0, "memory" or the file name
//   log=TEXT         logs TEXT through SupportLog, the length without the zero byte
//   logz=TEXT        the same with the zero byte counted in the length
//   error=CODE       asks for the error page CODE with a message, then logs the result
//   errornone=CODE   the same without a message
//   setting=S/K      replies with "[" + the value of key K in section S + "]"
//   support=N        calls command N with no data; replies with the result
//   redirect         replies 302 with a Location and a body of its own
//   noend            replies and returns without ending the request
//   afterend         replies, ends the request, then logs what GetPostData gives
//   nolength         replies without a Content-Length
//   short            declares 10 body bytes and writes 3
//   long             declares 2 body bytes ("ok") and writes 7
//   silent           ends the request without a reply
// Anything else replies "ok".
#define VARNE_PLUGIN_BUILD
#include <windows.h>

#include <climits>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "plugin-api/varne_plugin.h"

namespace {

int32_t g_initVersion = 0;
intptr_t g_initReserved = -1;
int g_initCalls = 0;
volatile int g_recursionEnd = INT_MIN;

void WriteThroughNull() {
    volatile int* volatile target = nullptr;
    *target = 1;
}

int DivideByZero() {
    volatile int dividend = 10, zero = 0;
    return dividend / zero;
}

__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth == g_recursionEnd) return 0;
    return Recurse(depth + 1) + pad[0];
}

[[noreturn]] void ThrowUncaught() { throw std::runtime_error("test plug-in: nobody catches this"); }

std::string ThrowAndCatch() {
    try {
        throw std::runtime_error("caught by the plug-in");
    } catch (const std::exception& e) {
        return std::string("handled throw: ") + e.what();
    }
}

}  // namespace

// Writes through a null pointer inside a guarded block of its own, the form a
// C compiler gives to __try / __except (EXCEPTION_EXECUTE_HANDLER): the
// system's C handler unwinds to the block's handler. Returns 1 when the
// handler ran, 0 when the write went through.
extern "C" int HandleOwnFault(void);
asm(R"(
    .text
    .p2align 4
    .def HandleOwnFault; .scl 2; .type 32; .endef
    .seh_proc HandleOwnFault
HandleOwnFault:
    .seh_handler __C_specific_handler, @except
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
.Lguarded_begin:
    xorl %eax, %eax
    movl $1, (%rax)
    nop
.Lguarded_end:
    xorl %eax, %eax
    jmp .Lreturn
.Lexcept:
    movl $1, %eax
.Lreturn:
    addq $40, %rsp
    ret
    .seh_handlerdata
    .long 1
    .rva .Lguarded_begin, .Lguarded_end
    .long 1
    .rva .Lexcept
    .text
    .seh_endproc
)");

namespace {

struct Request {
    VarneConnectionId id;
    GetServerVarFunction getServerVar;
    WriteClientFunction writeClient;
    GetPostDataFunction getPostData;
    ServerSupportFunction serverSupport;

    std::string Var(const char* name) const { return getServerVar(id, name); }
    intptr_t Support(int32_t command, intptr_t code, const std::string& data) const {
        return serverSupport(id, command, code, data.data(), static_cast<int32_t>(data.size()));
    }
    void Log(const std::string& text) const { Support(SupportLog, 0, text); }
    void End() const { serverSupport(id, SupportEndRequest, 0, nullptr, 0); }
    void SendHeaders(const std::string& block) const { Support(SupportSendHeaders, 0, block); }
    void Write(const std::string& bytes) const { writeClient(id, bytes.data(), static_cast<int32_t>(bytes.size())); }
    void Reply(const std::string& body) const {
        SendHeaders("Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n");
        Write(body);
    }
};

std::string ReadWholeFile(const std::string& name) {
    HANDLE file = CreateFileA(name.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return "cannot open " + name;
    std::string bytes;
    char buffer[65536];
    DWORD got = 0;
    while (ReadFile(file, buffer, sizeof buffer, &got, nullptr) && got > 0) bytes.append(buffer, got);
    CloseHandle(file);
    return bytes;
}

std::string PostBody(const Request& r) {
    long long length = std::atoll(r.Var(VARNE_VAR_CONTENT_LENGTH).c_str());
    intptr_t data = r.getPostData(r.id);
    if (data == 0 || data == VARNE_NO_REQUEST) return std::string();
    if (length <= PostDataThreshold) return std::string(reinterpret_cast<const char*>(data), length);
    return ReadWholeFile(reinterpret_cast<const char*>(data));
}

std::string PostDataText(const Request& r, intptr_t data) {
    if (data == 0 || data == VARNE_NO_REQUEST) return std::to_string(data);
    if (std::atoll(r.Var(VARNE_VAR_CONTENT_LENGTH).c_str()) <= PostDataThreshold) return "memory";
    return reinterpret_cast<const char*>(data);
}

void AskForErrorPage(const Request& r, const std::string& code, bool withMessage) {
    intptr_t result = withMessage ? r.Support(SupportErrorPage, std::atoi(code.c_str()), "test plug-in message")
                                  : r.serverSupport(r.id, SupportErrorPage, std::atoi(code.c_str()), nullptr, 0);
    r.Log("error page " + code + " result " + std::to_string(result));
}

std::string ReadSetting(const Request& r, const std::string& sectionAndKey) {
    size_t slash = sectionAndKey.find('/');
    std::string section = sectionAndKey.substr(0, slash);
    std::string key = slash == std::string::npos ? std::string() : sectionAndKey.substr(slash + 1);
    intptr_t value = r.serverSupport(r.id, SupportReadSetting, reinterpret_cast<intptr_t>(section.c_str()), key.data(),
                                     static_cast<int32_t>(key.size()));
    return value ? "[" + std::string(reinterpret_cast<const char*>(value)) + "]" : "null";
}

// Runs one mode; false when the mode has ended the request itself or must not end it.
bool RunMode(const Request& r, const std::string& mode, const std::string& argument) {
    if (mode == "fault") {
        if (argument == "null") WriteThroughNull();
        if (argument == "divide") r.Reply(std::to_string(DivideByZero()));
        if (argument == "overflow") r.Reply(std::to_string(Recurse(0)));
        if (argument == "throw") ThrowUncaught();
        if (argument == "late") {
            r.SendHeaders("Content-Type: text/plain\r\nContent-Length: 100\r\n\r\n");
            r.Write("partial");
            WriteThroughNull();
        }
    } else if (mode == "handled") {
        r.Reply(argument == "seh" ? (HandleOwnFault() ? "handled seh" : "not handled") : ThrowAndCatch());
    } else if (mode == "show") {
        r.Reply("init " + std::to_string(g_initVersion) + " " + std::to_string(g_initReserved) + " calls " +
                std::to_string(g_initCalls));
    } else if (mode == "var") {
        r.Reply(r.Var(argument.c_str()));
    } else if (mode == "post") {
        r.Reply(PostBody(r));
    } else if (mode == "postdata") {
        r.Reply(PostDataText(r, r.getPostData(r.id)));
    } else if (mode == "log") {
        r.Log(argument);
        r.Reply("logged");
    } else if (mode == "logz") {
        r.serverSupport(r.id, SupportLog, 0, argument.c_str(), static_cast<int32_t>(argument.size() + 1));
        r.Reply("logged");
    } else if (mode == "error" || mode == "errornone") {
        AskForErrorPage(r, argument, mode == "error");
    } else if (mode == "setting") {
        r.Reply(ReadSetting(r, argument));
    } else if (mode == "support") {
        r.Reply(std::to_string(r.serverSupport(r.id, std::atoi(argument.c_str()), 0, nullptr, 0)));
    } else if (mode == "redirect") {
        r.SendHeaders("Status: 302 Found\r\nLocation: /elsewhere\r\nContent-Length: 5\r\n\r\n");
        r.Write("moved");
    } else if (mode == "nolength") {
        r.SendHeaders("Content-Type: text/plain\r\n\r\n");
        r.Write("no length");
    } else if (mode == "short" || mode == "long") {
        r.SendHeaders(std::string("Content-Length: ") + (mode == "short" ? "10" : "2") + "\r\n\r\n");
        r.Write(mode == "short" ? "abc" : "ok");
        if (mode == "long") r.Write("EXTRA");
    } else if (mode == "silent") {
    } else if (mode == "noend") {
        r.Reply("no end");
        return false;
    } else if (mode == "afterend") {
        r.Reply("ok");
        r.End();
        r.Log("post data after end: " + std::to_string(r.getPostData(r.id)));
        return false;
    } else {
        r.Reply("ok");
    }
    return true;
}

}  // namespace

extern "C" {

VARNE_PLUGIN_EXPORT void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                                        const char** description) {
    *name = "TestPlugin";
    *version = "1.0";
    *author = "Varne tests";
    *description = "Calls back, faults and handles exceptions on request.";
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved) {
    g_initVersion = interfaceVersion;
    g_initReserved = reserved;
    ++g_initCalls;
    return interfaceVersion >= PluginInterfaceVersion;
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction getServerVar,
                                                        WriteClientFunction writeClient,
                                                        GetPostDataFunction getPostData,
                                                        ServerSupportFunction serverSupport) {
    Request request{connection, getServerVar, writeClient, getPostData, serverSupport};
    std::string query = request.Var(VARNE_VAR_QUERY_STRING);
    size_t equals = query.find('=');
    std::string mode = query.substr(0, equals);
    std::string argument = equals == std::string::npos ? std::string() : query.substr(equals + 1);
    if (RunMode(request, mode, argument)) request.End();
    return 1;
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_FreePlugin(void) { return 1; }

}  // extern "C"
