// The validators of a static file (Last-Modified and ETag) and the
// conditional test that answers a repeated request with 304 Not Modified.
#pragma once
#include "common/date_time.h"
#include "common/text.h"
#include "http/header_set.h"

// The decimal text of the bytes' EtagHash read as a signed 32-bit number,
// every "-" written as "m"; "0" for no bytes.
Text EtagText(const Bytes& bytes);

// The HTTP date of the file's last-write time (one-second resolution).
Text LastModifiedText(const DateTime& lastWrite);

// "\"" EtagText(local path) ":" EtagText(Last-Modified) "\"".
Text EtagValue(const Text& localPath, const Text& lastModified);

// Status "200 OK" and the validators of the requested file: always those of
// the file itself, also when its compressed copy is sent.
void SetValidators(HeaderSet& response, const Text& localPath, const DateTime& lastWrite);

// True when the request repeats the response's Last-Modified (If-Modified-Since)
// or its ETag (If-None-Match), byte for byte.
bool IsNotModified(const HeaderSet& request, const HeaderSet& response);

// Turns the response into the 304 reply: its status, its ETag computed
// again, Accept-Ranges emptied. The reply has a header block and no body.
void PrepareNotModified(HeaderSet& response, const Text& localPath, const DateTime& lastWrite);
