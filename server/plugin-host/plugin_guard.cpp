#include "plugin-host/plugin_guard.h"

#include <windows.h>

#include <malloc.h>
#include <cstddef>
#include <xmmintrin.h>

#if !defined(__x86_64__)
#error "the guard's trampoline is written for x86-64"
#endif

namespace {

constexpr DWORD64 kDirectionFlag = 0x400;

// The trampoline reads function and argument at offsets 0 and 8.
struct GuardState {
    GuardedFunction function;
    void* argument;
    void* resume[5];  // __builtin_setjmp buffer in RunGuarded's frame
    GuardFault fault;
};
static_assert(offsetof(GuardState, function) == 0 && offsetof(GuardState, argument) == 8, "trampoline layout");

struct FloatControl {
    unsigned int mxcsr;
    unsigned short x87;
};

FloatControl SaveFloatControl() {
    FloatControl control;
    control.mxcsr = _mm_getcsr();
    asm volatile("fnstcw %0" : "=m"(control.x87));
    return control;
}

void RestoreFloatControl(const FloatControl& control) {
    _mm_setcsr(control.mxcsr);
    asm volatile("fnclex\n\tfldcw %0" : : "m"(control.x87));
}

}  // namespace

extern "C" {

void GuardTrampoline(GuardState* state);

// Where a faulting thread continues: on the trampoline's stack frame, far
// above the faulting code (and above an overflowed stack's last page).
[[noreturn]] void GuardLanding(GuardState* state) { __builtin_longjmp(state->resume, 1); }

// The trampoline's frame handler. The system calls it in its search for a
// handler once every frame below the trampoline has declined the exception.
// It takes every exception: it notes what happened and lets the dispatcher
// continue the thread at GuardLanding instead of the faulting instruction.
// Returning to the dispatcher, rather than jumping out of it, lets the system
// finish its own bookkeeping of the dispatch.
EXCEPTION_DISPOSITION GuardFrameHandler(EXCEPTION_RECORD* record, void* establisherFrame, CONTEXT* context,
                                        void* /*dispatcherContext*/) {
    if (record->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
    char* frame = static_cast<char*>(establisherFrame);
    GuardState* state = *reinterpret_cast<GuardState**>(frame + 32);
    state->fault.code = record->ExceptionCode;
    state->fault.address = reinterpret_cast<uintptr_t>(record->ExceptionAddress);
    // Continuing is what this handler does for every exception, also for those
    // raised as not continuable (a C++ throw of other compilers is one).
    record->ExceptionFlags &= ~static_cast<DWORD>(EXCEPTION_NONCONTINUABLE);
    context->Rip = reinterpret_cast<DWORD64>(&GuardLanding);
    context->Rsp = reinterpret_cast<DWORD64>(frame) - 8;  // as if called: rsp+8 is 16-byte aligned
    context->Rcx = reinterpret_cast<DWORD64>(state);
    context->EFlags &= ~kDirectionFlag;
    return ExceptionContinueExecution;
}

}  // extern "C"

// GuardTrampoline(state): calls state->function(state->argument) in a frame
// that GuardFrameHandler guards. It keeps the state's address at frame + 32,
// where the handler finds it. The nop after the call keeps the return address
// out of the epilogue, which the system would otherwise skip the handler for.
asm(R"(
    .text
    .p2align 4
    .globl GuardTrampoline
    .def GuardTrampoline; .scl 2; .type 32; .endef
    .seh_proc GuardTrampoline
GuardTrampoline:
    .seh_handler GuardFrameHandler, @except
    subq $40, %rsp
    .seh_stackalloc 40
    .seh_endprologue
    movq %rcx, 32(%rsp)
    movq (%rcx), %rax
    movq 8(%rcx), %rcx
    callq *%rax
    nop
    addq $40, %rsp
    ret
    .seh_endproc
)");

bool RunGuarded(GuardedFunction function, void* argument, GuardFault& fault) {
    GuardState state{function, argument, {}, {}};
    FloatControl control = SaveFloatControl();
    if (__builtin_setjmp(state.resume) == 0) {
        GuardTrampoline(&state);
        return true;
    }
    RestoreFloatControl(control);
    if (state.fault.code == EXCEPTION_STACK_OVERFLOW) _resetstkoflw();
    fault = state.fault;
    return false;
}
