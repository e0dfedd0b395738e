// The detail text that error pages show for a failed system call.
#pragma once
#include <cstdint>

#include "common/text.h"

// "OS信息 : (" code ") " and the system's message for the code.
Text OsErrorDetail(uint32_t code);
