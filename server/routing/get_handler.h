// Answers one GET or HEAD request: a plug-in, a directory listing, an error
// page, a 304 reply or the file itself, whole or a byte range, plain or
// compressed.
#pragma once
#include "connection/request.h"

void HandleGetRequest(Request& request);
