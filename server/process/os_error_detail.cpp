/*
 * Puts the error code in decimal before the system's message for it.
 */
#include "process/os_error_detail.h"

#include <string>

#include "process/error_log.h"

Text OsErrorDetail(uint32_t code) { return "OS信息 : (" + std::to_string(code) + ") " + SystemErrorText(code); }
