// Decides who answers a request once it is routed: the plug-in that its
// extension is mapped to, or else the static road for GET and HEAD and the
// 405 page for POST.
#pragma once
#include "connection/request.h"

// Answers the complete request: the GET or HEAD handler, or the POST
// dispatch. Every reply that the server builds itself for a POST ends with
// the request test; a POST whose body could not be kept gets the 500 page.
void AnswerRequest(Request& request);

// Routes a request from its header block alone (the route is kept for its
// answer): true when a plug-in will answer it, so its body is to be read.
bool PluginWillAnswer(Request& request);
