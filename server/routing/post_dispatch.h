// The POST road once the whole body is in.
#pragma once
#include "connection/request.h"

// Routes a complete POST request and hands it to the plug-in that its
// extension is mapped to; a POST that no plug-in takes gets the 405 page.
// Every reply that the server builds itself ends with the request test.
void DispatchPostRequest(Request& request);
