// The static road's answer to a routed GET or HEAD request that no plug-in
// takes: a directory listing, an error page, a 304 reply or the file itself,
// whole or a byte range, plain or compressed.
#pragma once
#include "connection/request.h"

void AnswerStatic(Request& request);
