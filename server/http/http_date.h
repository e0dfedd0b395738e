// Dates in the fixed form that HTTP headers carry.
#pragma once
#include "common/date_time.h"
#include "common/text.h"

// "Sun, 06 Nov 1994 08:49:37 GMT": the date-time taken as UTC as it stands.
Text FormatHttpDate(const DateTime& time);
