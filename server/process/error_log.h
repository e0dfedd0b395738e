// "\error.log": the server's diagnostic record, written by every role.
#pragma once
#include <cstdint>

#include "common/text.h"

class FileObject;

// The local time as YYYY-MM-DD HH:MM:SS.
Text LogTimestamp();
// Appends one line: time stamp, " - - ", message, CR LF. Failures are silent.
void WriteErrorLog(const Text& message);
void WriteErrorLogTo(FileObject& file, const Text& message);
// The system's message for an error code (at most 130 characters), empty when
// the system has none.
Text SystemErrorText(uint32_t code);
