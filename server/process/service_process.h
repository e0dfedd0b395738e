// Rules of the service process that supervises the worker process.
#pragma once
#include <cstdint>

#include "common/text.h"

// The code in upper-case hexadecimal digits, with one "0" put in front of an
// odd number of digits: 10005 gives "2715", 1 gives "01".
Text HexExitCode(uint32_t code);
// Exit codes with which a worker says that it cannot work: it is not restarted.
bool IsFinalWorkerCode(uint32_t code);

// A worker that ends within this time of its start died young.
constexpr uint32_t kYoungWorkerMs = 2000;
constexpr uint32_t kFirstRestartDelayMs = 100;
constexpr uint32_t kMaxRestartDelayMs = 5000;
// The pause before the next worker starts: none after a worker that lived
// long, otherwise one that doubles with every young death, up to a cap.
uint32_t NextRestartDelay(uint32_t previousDelayMs, uint32_t lifetimeMs);
