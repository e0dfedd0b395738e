// Dates in the fixed form that HTTP headers carry.
#pragma once
#include "common/file_object.h"
#include "common/text.h"

// The current UTC time, to the whole second.
DateTime CurrentUtcTime();
// "Sun, 06 Nov 1994 08:49:37 GMT": the date-time taken as UTC as it stands.
Text FormatHttpDate(const DateTime& time);
