// The header block that a plug-in hands to SupportSendHeaders, read into a
// response HeaderSet for the response header builder.
#pragma once
#include "common/text.h"
#include "http/header_set.h"

// Header lines "name: value" separated by CR LF; only the part before the
// first CR LF CR LF counts. The 21 names the server knows (Status among them)
// fill their slots, later lines replacing earlier ones; every other line goes
// to extraHeaders unchanged, ending in CR LF. Dropped are: lines without
// ": ", lines whose name is not a token, lines whose value holds a control
// byte other than a tab (a CR or LF would split the response header), a
// Content-Length that is not a decimal number, and the header lines that
// only concern one connection (Transfer-Encoding, Keep-Alive, TE, Trailer,
// Upgrade, Proxy-Connection): the server frames the reply itself, and its
// own Connection line replaces the plug-in's. The Status value is kept as
// it stands, for AcceptFinalStatus to judge. Empty Content-Type becomes
// "text/html" and empty Status "200 OK", except for an empty block, which
// gives an empty HeaderSet.
HeaderSet ParsePluginHeaders(const Bytes& block);

// True when a plug-in's status can end its reply: three digits from 200 to
// 599, then a blank and a reason without control bytes. Three digits alone
// are taken too and get the blank that the status line needs.
bool AcceptFinalStatus(Text& status);
