// The status line and header block of every reply that the server sends.
#pragma once
#include "common/date_time.h"
#include "common/text.h"
#include "http/header_set.h"
#include "http/mime_type.h"

// Completes the response (Server, version, Date, default Content-Type,
// Accept-Ranges, the 3xx clearing, Vary) and writes its header block in the
// fixed order, ending with the empty line. The changes stay in the response.
// Values go out as they stand, except that no value can break its line: a CR
// or LF inside one is written as a blank, and empty extra lines are left out.
Bytes BuildResponseHeaders(HeaderSet& response, const MimeTable& mimeTable);
// The same with the Date taken from the given time instead of the clock.
Bytes BuildResponseHeadersAt(HeaderSet& response, const MimeTable& mimeTable, const DateTime& now);
