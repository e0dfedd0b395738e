// HTTP dates in the fixed form of RFC 1123: "Sun, 06 Nov 1994 08:49:37 GMT".
#pragma once
#include "file_object.h"
#include "text.h"

// The date-time is taken as UTC, without conversion.
Text FormatHttpDate(const DateTime& time);
