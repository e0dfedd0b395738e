// Decides who answers one GET or HEAD request once it is routed: the plug-in
// that its extension is mapped to, or the static road.
#pragma once
#include "connection/request.h"

void HandleGetRequest(Request& request);
