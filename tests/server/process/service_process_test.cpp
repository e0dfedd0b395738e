/*
 * Tests three pure helpers of the worker supervisor: exit codes as hex, the exit codes that stop
 * restarts, and the restart back-off delay.
 */
#include "process/service_process.h"

#include <gtest/gtest.h>

#include <vector>

// Odd-length hex gets one leading zero, so 1 becomes "01" and 0xABC becomes "0ABC"; eight-digit
// codes are unchanged.
TEST(HexExitCode, EvenNumberOfUpperCaseDigits) {
    struct Case {
        uint32_t code;
        const char* expected;
    } cases[] = {
        {10005, "2715"}, {10008, "2718"}, {1, "01"}, {0, "00"}, {0xABC, "0ABC"}, {0xC0000005, "C0000005"},
        {0xFFFFFFFF, "FFFFFFFF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        EXPECT_EQ(HexExitCode(c.code), c.expected);
    }
}

TEST(IsFinalWorkerCode, OnlyTheCodesThatSayTheWorkerCannotWork) {
    for (uint32_t code : {10001u, 10002u, 10007u}) EXPECT_TRUE(IsFinalWorkerCode(code)) << code;
    for (uint32_t code : {0u, 1u, 10000u, 10003u, 10005u, 10008u, 0xC0000005u}) EXPECT_FALSE(IsFinalWorkerCode(code)) << code;
}

TEST(NextRestartDelay, GrowsWhileWorkersDieYoungAndResetsAfterALongLife) {
    uint32_t delay = 0;
    std::vector<uint32_t> delays;
    // A worker that lived only 10 ms each time starts the delay at 100 ms, doubles it on each
    // death, and stops at 5000.
    for (int i = 0; i < 8; ++i) delays.push_back(delay = NextRestartDelay(delay, 10));
    EXPECT_EQ(delays, (std::vector<uint32_t>{100, 200, 400, 800, 1600, 3200, 5000, 5000}));
    // A life of kYoungWorkerMs or longer resets the delay to zero; one millisecond less starts the
    // back-off again at kFirstRestartDelayMs.
    EXPECT_EQ(NextRestartDelay(5000, kYoungWorkerMs), 0u);
    EXPECT_EQ(NextRestartDelay(0, kYoungWorkerMs - 1), kFirstRestartDelayMs);
    EXPECT_EQ(NextRestartDelay(0, 3600000), 0u);
}
