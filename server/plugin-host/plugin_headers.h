// The header block that a plug-in hands to SupportSendHeaders, read into a
// response HeaderSet for the response header builder.
#pragma once
#include "common/text.h"
#include "http/header_set.h"

// Header lines "name: value" separated by CR LF; only the part before the
// first CR LF CR LF counts. The 21 names the server knows (Status among them)
// fill their slots, later lines replacing earlier ones; every other line goes
// to extraHeaders unchanged, ending in CR LF. Lines without ": " are dropped,
// and so are lines that hold a CR or LF of their own (they would split the
// response header). Empty Content-Type becomes "text/html" and empty Status
// "200 OK", except for an empty block, which gives an empty HeaderSet.
HeaderSet ParsePluginHeaders(const Bytes& block);
