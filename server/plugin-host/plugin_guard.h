// Runs a call into foreign code, a plug-in, so that an exception which that
// code does not handle itself ends the call instead of the worker process.
#pragma once
#include <cstdint>

struct GuardFault {
    uint32_t code = 0;      // exception code, e.g. 0xC0000005 for an access violation
    uintptr_t address = 0;  // where it was raised
};

using GuardedFunction = void (*)(void* argument);

// Calls function(argument) on this thread and returns true when it returned.
// Any exception that the called code does not handle itself (an access
// violation, a division by zero, a stack overflow, a C++ exception that no
// catch of its own takes, any raised exception) ends the call instead: its
// frames are abandoned without unwinding, so none of its destructors or
// termination handlers run; the thread's floating-point control state is put
// back, a stack overflow's guard page is restored, fault tells what happened,
// and the result is false. Exceptions that the called code handles itself
// never reach the guard. The thread can run guarded calls again at once, also
// after a stack overflow. Calls nest: the innermost guard takes the fault.
//
// A lock that is held when the fault happens stays held: code that the called
// code calls back (the server's callbacks) must copy what it reads from the
// caller's memory before it takes a lock.
bool RunGuarded(GuardedFunction function, void* argument, GuardFault& fault);
