// The length of the body that a CGI or FastCGI program's reply goes out
// with: what the program's header says of it, held against the body bytes
// that arrived.
#pragma once
#include <cstdint>
#include <vector>

#include "common/text.h"

struct ProgramBodyLength {
    // False when the reply must not go out: its Content-Length promises more
    // than arrived (the program stopped short), or its Content-Length lines
    // are no number or disagree.
    bool sound = true;
    // The reply's Content-Length, and the most body bytes it carries.
    uint64_t length = 0;
};

// The header lines as ProgramHeaderLines gives them. Without a Content-Length
// the length is what arrived; with one, that length, which may be less than
// arrived (the rest is not the reply's). A reply without a body (to HEAD,
// or with Status 204 or 304) keeps its Content-Length unchecked.
ProgramBodyLength JudgeProgramBodyLength(const std::vector<Text>& headerLines, uint64_t arrived, bool headRequest);
