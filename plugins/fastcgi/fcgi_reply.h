// The application's reply as the client collects it from the output and error
// streams: the header block, the body and the error text.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "fcgi_body_store.h"
#include "fcgi_cache.h"

// Output that holds no header end within this many bytes is not a reply.
constexpr size_t HeaderBlockLimit = 65536;
// Error-stream bytes kept for the log line.
constexpr size_t ErrorTextLimit = 4096;

struct FCGI_Reply {
    FCGI_Cache header;  // the lines before the first blank line, without it
    FCGI_BodyStore body;
    FCGI_Cache error;   // one line: CR, LF and NUL replaced by blanks
    bool headerFound = false;
    bool headerTooLong = false;
    bool errorCut = false;
    FCGI_Cache pending;  // output before the header end was seen
    size_t scanFrom = 0;
};

// Output-stream bytes. The header block ends at the first blank line, whether
// its lines end in CR LF or in LF alone.
void AddReplyOutput(FCGI_Reply& reply, const char* bytes, size_t n);
// Error-stream bytes, kept up to ErrorTextLimit.
void AddReplyError(FCGI_Reply& reply, const char* bytes, size_t n);

// The header block handed to the server: the application's lines as
// "Name: value" joined by CR LF (lines without a colon left out), its own
// Content-Length lines (any spelling) left out and one Content-Length line
// with the reply's length added.
std::string ClientHeaderBlock(const std::string& applicationHeader, uint64_t contentLength);
