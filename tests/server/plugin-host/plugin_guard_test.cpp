/*
 * RunGuarded calls a function with one pointer argument and returns true if it completes. If the
 * function faults, RunGuarded returns false and fills GuardFault with the exception code and the
 * faulting address. The tests raise each kind of fault twice per thread, nest guards, and check
 * that floating-point control and values held across the call come back intact. They also check
 * that the faulting frames are left without running their destructors, and that many threads can
 * fault at once.
 */
#include "plugin-host/plugin_guard.h"

#include <windows.h>

#include <gtest/gtest.h>
#include <xmmintrin.h>

#include <atomic>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// -1 is never reached by a depth that counts up from 0, and volatile keeps the compiler from
// proving that, so the recursion ends only in a stack overflow.
volatile int g_recursionEnd = -1;

void WriteThroughNull(void*) {
    volatile int* volatile target = nullptr;
    *target = 1;
}

void DivideByZero(void*) {
    volatile int dividend = 10, zero = 0;
    volatile int quotient = dividend / zero;
    (void)quotient;
}

// noinline and a 4096-byte frame make each call use about a page of stack. Adding pad[0] after the
// call blocks a tail call that would stop the stack from growing.
__attribute__((noinline)) int Recurse(int depth) {
    volatile char pad[4096];
    pad[0] = static_cast<char>(depth);
    if (depth == g_recursionEnd) return 0;
    return Recurse(depth + 1) + pad[0];
}

void OverflowStack(void*) { Recurse(0); }

void ThrowUncaught(void*) { throw std::runtime_error("nobody catches this"); }

// How other compilers' C++ throws arrive: not continuable.
void RaiseNotContinuable(void*) { RaiseException(0xE06D7363, EXCEPTION_NONCONTINUABLE, 0, nullptr); }

struct FaultCase {
    const char* name;
    GuardedFunction function;
    uint32_t code;
};

// The code for each kind is what fault.code must hold; a null function counts as an access
// violation.
const FaultCase kFaults[] = {
    {"null write", WriteThroughNull, EXCEPTION_ACCESS_VIOLATION},
    {"divide by zero", DivideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
    {"stack overflow", OverflowStack, EXCEPTION_STACK_OVERFLOW},
    {"uncaught throw", ThrowUncaught, 0x20474343},
    {"not continuable", RaiseNotContinuable, 0xE06D7363},
    {"null function", nullptr, EXCEPTION_ACCESS_VIOLATION},
};

void ExpectEveryFaultCaughtTwice() {
    for (int round = 1; round <= 2; ++round) {
        for (const FaultCase& c : kFaults) {
            SCOPED_TRACE(std::string(c.name) + ", round " + std::to_string(round));
            GuardFault fault;
            EXPECT_FALSE(RunGuarded(c.function, nullptr, fault));
            EXPECT_EQ(fault.code, c.code);
        }
    }
}

}  // namespace

TEST(RunGuarded, CatchesEveryFaultKindTwiceOnOneThread) { ExpectEveryFaultCaughtTwice(); }

TEST(RunGuarded, CatchesEveryFaultKindTwiceOnAnotherThread) {
    std::thread worker(ExpectEveryFaultCaughtTwice);
    worker.join();
}

TEST(RunGuarded, ReturnsTrueAndLeavesHandledExceptionsAlone) {
    int caught = 0;
    GuardFault fault;
    EXPECT_TRUE(RunGuarded(
        [](void* result) {
            try {
                throw 41;
            } catch (int value) {
                *static_cast<int*>(result) = value + 1;
            }
        },
        &caught, fault));
    EXPECT_EQ(caught, 42);
    EXPECT_EQ(fault.code, 0u);
}

TEST(RunGuarded, FaultAddressIsWhereTheFaultHappened) {
    GuardFault fault;
    EXPECT_FALSE(RunGuarded(nullptr, nullptr, fault));
    // A null function faults at address 0. A null write must fault at an address within the first
    // 64 bytes of WriteThroughNull's code.
    EXPECT_EQ(fault.address, 0u);
    EXPECT_FALSE(RunGuarded(WriteThroughNull, nullptr, fault));
    uintptr_t start = reinterpret_cast<uintptr_t>(&WriteThroughNull);
    EXPECT_GE(fault.address, start);
    EXPECT_LT(fault.address, start + 64);
}

TEST(RunGuarded, InnermostGuardTakesTheFault) {
    bool innerReturned = true;
    GuardFault outer;
    // The inner guard takes the fault, so its RunGuarded returns false while the outer one returns
    // true.
    EXPECT_TRUE(RunGuarded(
        [](void* result) {
            GuardFault inner;
            *static_cast<bool*>(result) = RunGuarded(WriteThroughNull, nullptr, inner);
        },
        &innerReturned, outer));
    EXPECT_FALSE(innerReturned);
}

TEST(RunGuarded, PutsBackTheFloatingPointControlAfterAFault) {
    unsigned int before = _mm_getcsr();
    GuardFault fault;
    EXPECT_FALSE(RunGuarded(
        [](void*) {
            _mm_setcsr(_mm_getcsr() | 0x6000);  // round toward zero
            WriteThroughNull(nullptr);
        },
        nullptr, fault));
    // The MXCSR value changed just before the fault must be back to what it was before the call.
    EXPECT_EQ(_mm_getcsr(), before);
}

// Values the caller keeps in registers across the call survive a fault.
TEST(RunGuarded, CallerStateSurvivesAFault) {
    volatile int seed = 3;
    // The volatile seed stops constant folding, so the values live in registers across the calls.
    // They start at 21, 33, 39, 51 and 57 (sum 201) and gain 1 each per round, giving 201 + 15. x
    // + y starts at 1.5 + 0.25 * 3 = 2.25 and gains 6.
    long long a = seed * 7, b = seed * 11, c = seed * 13, d = seed * 17, e = seed * 19;
    double x = seed * 0.5, y = seed * 0.25;
    GuardFault fault;
    for (int i = 0; i < 3; ++i) {
        EXPECT_FALSE(RunGuarded(WriteThroughNull, nullptr, fault));
        a += 1, b += 1, c += 1, d += 1, e += 1, x += 1, y += 1;
    }
    EXPECT_EQ(a + b + c + d + e, (7 + 11 + 13 + 17 + 19) * 3 + 15);
    EXPECT_DOUBLE_EQ(x + y, 2.25 + 6);
}

// The faulting code's frames are abandoned: its destructors do not run.
TEST(RunGuarded, AbandonsTheFaultingFramesWithoutUnwinding) {
    struct SetOnDestruction {
        volatile bool* flag;
        ~SetOnDestruction() { *flag = true; }
    };
    volatile bool destroyed = false;
    GuardFault fault;
    EXPECT_FALSE(RunGuarded(
        [](void* flag) {
            SetOnDestruction guardObject{static_cast<volatile bool*>(flag)};
            WriteThroughNull(nullptr);
        },
        const_cast<bool*>(&destroyed), fault));
    EXPECT_FALSE(destroyed);
    EXPECT_FALSE(RunGuarded(
        [](void* flag) {
            SetOnDestruction guardObject{static_cast<volatile bool*>(flag)};
            ThrowUncaught(nullptr);
        },
        const_cast<bool*>(&destroyed), fault));
    EXPECT_FALSE(destroyed);
}

// Six threads each make 40 guarded calls, cycling through every fault kind, so all 240 must be
// caught with the right code.
TEST(RunGuarded, ManyThreadsFaultAtOnce) {
    std::vector<std::thread> threads;
    std::atomic<int> caught{0};
    for (int t = 0; t < 6; ++t)
        threads.emplace_back([&caught] {
            for (int i = 0; i < 40; ++i) {
                const FaultCase& c = kFaults[i % (sizeof kFaults / sizeof kFaults[0])];
                GuardFault fault;
                if (!RunGuarded(c.function, nullptr, fault) && fault.code == c.code) ++caught;
            }
        });
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(caught.load(), 6 * 40);
}
