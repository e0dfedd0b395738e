// A plug-in for the tests. The query string of the request picks what it does:
//   fault=null       writes through a null pointer
//   fault=divide     divides by zero
//   fault=overflow   overflows its stack
//   fault=throw      throws a C++ exception that nothing in the plug-in catches
//   handled=seh      raises an access violation and handles it itself
//   handled=throw    throws a C++ exception and catches it itself
//   show=init        replies with the arguments and the count of its Init calls
// Anything else replies "ok". Every reply ends the request.
#define VARNE_PLUGIN_BUILD
#include <climits>
#include <cstring>
#include <stdexcept>
#include <string>

#include "varne_plugin.h"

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

std::string Respond(const std::string& query) {
    if (query == "fault=null") WriteThroughNull();
    if (query == "fault=divide") return std::to_string(DivideByZero());
    if (query == "fault=overflow") return std::to_string(Recurse(0));
    if (query == "fault=throw") ThrowUncaught();
    if (query == "handled=seh") return HandleOwnFault() ? "handled seh" : "not handled";
    if (query == "handled=throw") return ThrowAndCatch();
    if (query == "show=init")
        return "init " + std::to_string(g_initVersion) + " " + std::to_string(g_initReserved) + " calls " +
               std::to_string(g_initCalls);
    return "ok";
}

}  // namespace

extern "C" {

VARNE_PLUGIN_EXPORT void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                             const char** description) {
    *name = "TestPlugin";
    *version = "1.0";
    *author = "Varne tests";
    *description = "Faults and handles exceptions on request.";
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved) {
    g_initVersion = interfaceVersion;
    g_initReserved = reserved;
    ++g_initCalls;
    return interfaceVersion >= PluginInterfaceVersion;
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction getServerVar,
                                             WriteClientFunction writeClient, GetPostDataFunction,
                                             ServerSupportFunction serverSupport) {
    std::string body = Respond(getServerVar(connection, VARNE_VAR_QUERY_STRING));
    std::string header = "Content-Type: text/plain\r\nContent-Length: " + std::to_string(body.size()) + "\r\n\r\n";
    serverSupport(connection, SupportSendHeaders, 0, header.data(), static_cast<int32_t>(header.size()));
    writeClient(connection, body.data(), static_cast<int32_t>(body.size()));
    serverSupport(connection, SupportEndRequest, 0, nullptr, 0);
    return 1;
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_FreePlugin(void) { return 1; }

}  // extern "C"
