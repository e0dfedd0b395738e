// One CGI request: the site's program run with the request's environment and
// body, its output turned into the reply through the server's callbacks.
#pragma once
#include "plugin-api/varne_plugin.h"
#include "common/text.h"

struct CgiCallbacks {
    VarneConnectionId id;
    GetServerVarFunction getServerVar;
    WriteClientFunction writeClient;
    GetPostDataFunction getPostData;
    ServerSupportFunction serverSupport;
};

// The longest wait for the program's output, from its start.
constexpr unsigned long kCgiTimeLimit = 30000;

// Returns 0 after every reply it produced, -1 when feeding the body failed, and
// the system's error code when a pipe or the process could not be created.
int32_t HandleCgiRequest(const CgiCallbacks& server, const Text& windowsDirectory, unsigned long timeLimit);
