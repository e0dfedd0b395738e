// The plug-in host's record of a plug-in's reply to one request, kept for
// the plug-in's call: whether the reply has begun, whether the connection
// ends with it, and how many body bytes it may still send.
#pragma once
#include <cstddef>
#include <cstdint>

#include "common/text.h"
#include "http/header_set.h"

struct PluginReply {
    Text pageConnection;       // the Connection value of pages that the plug-in asks for
    bool started = false;      // the plug-in has sent bytes of its reply
    bool headRequest = false;  // a HEAD request: the reply's body bytes are not sent
    bool closes = false;       // the connection ends with the reply
    int64_t bodyLeft = -1;     // body bytes the reply may still send; -1 no limit
};

// The reply to a routed request before the plug-in sends anything.
PluginReply StartPluginReply(const HeaderSet& request);

// The plug-in's header block begins the reply: whether the connection stays
// is decided (and the response's Connection value says it), and the body
// that follows is held to what the client will read as this reply (none
// after a 204 or 304, whose Content-Length is dropped).
void TakeReplyHeaders(PluginReply& reply, HeaderSet& response);
// An error page is the whole reply: nothing the plug-in writes after it is
// sent.
void TakeErrorPage(PluginReply& reply);
// How many of the plug-in's body bytes go to the client: none after a body
// of the declared length (or for a reply without a body).
size_t TakeBodyAllowance(PluginReply& reply, size_t length);

// The connection goes with the end of the request when the reply said so,
// when its body fell short of the declared length, or when the plug-in sent
// no reply at all (the client would wait for ever).
bool ClosesAtEnd(const PluginReply& reply);
