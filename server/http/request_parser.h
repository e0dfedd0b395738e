// Parsing a framed request's header block into a request HeaderSet, and the
// one reading of its Content-Length that framing, the parser and the plug-ins
// share.
#pragma once
#include <cstdint>

#include "common/text.h"
#include "http/header_set.h"

enum class ContentLengthKind {
    kAbsent,    // no Content-Length line
    kValue,     // one number, or the same number on every Content-Length line
    kInvalid,   // not a number, or lines that disagree: answer with the 400 page
};

struct ContentLength {
    ContentLengthKind kind = ContentLengthKind::kAbsent;
    int64_t value = 0;   // meaningful for kValue only
};

// Reads Content-Length from the header lines of a request: the complete lines
// (ending CR LF) after the request line, up to the first empty line. A line
// counts when it starts with the name in any letter case followed by ":"; the
// value is decimal digits between optional blanks and tabs. A name followed
// by blanks before the ":", or a folded line that starts with blanks and the
// name, is invalid as well.
ContentLength ReadContentLength(const Bytes& headerBlock);

// True for a request line's version word: "HTTP/", a digit, ".", a digit.
// Such words compare in the order of their versions.
bool IsHttpVersion(const Text& word);

enum class ParseOutcome {
    kParsed,       // the HeaderSet holds the request
    kDrop,         // not a complete header block: disconnect without a reply
    kBadRequest,   // answer with the 400 page (which closes the connection); also for a
                   // CR or LF in the block that is not part of a CR LF line end
};

// Fills `headers` (which should be empty) from the stored request bytes.
// Besides the slots of the known header lines it sets `target` (the request
// target as sent) and `rawQuery` (its undecoded query). Stateless and safe on
// any number of threads.
ParseOutcome ParseRequestHeaders(const Bytes& request, HeaderSet& headers);
