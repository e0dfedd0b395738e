// Callbacks that stand in for the server's when a test calls a plug-in
// directly: the query string comes from the test, the reply is recorded.
#pragma once
#include <windows.h>

#include <cstring>
#include <string>

#include "plugin_call.h"
#include "program.h"

struct FakeRequest {
    std::string query;
    std::string headers;
    std::string body;
    int endCount = 0;
};

inline FakeRequest g_fakeRequest;

inline const char* FakeGetServerVar(VarneConnectionId, const char* name) {
    return std::strcmp(name, VARNE_VAR_QUERY_STRING) == 0 ? g_fakeRequest.query.c_str() : "";
}

inline int32_t FakeWriteClient(VarneConnectionId, const void* data, int32_t length) {
    g_fakeRequest.body.append(static_cast<const char*>(data), length);
    return 1;
}

inline intptr_t FakeGetPostData(VarneConnectionId) { return 0; }

inline intptr_t FakeServerSupport(VarneConnectionId, int32_t command, intptr_t, const void* data, int32_t length) {
    if (command == SupportSendHeaders) g_fakeRequest.headers.assign(static_cast<const char*>(data), length);
    if (command == SupportEndRequest) ++g_fakeRequest.endCount;
    return 1;
}

inline const PluginCallbacks kFakeCallbacks{FakeGetServerVar, FakeWriteClient, FakeGetPostData, FakeServerSupport};

// Starts a request with the query string and calls the plug-in, guarded.
inline bool CallWithQuery(PluginProcFunction proc, const std::string& query, GuardFault& fault) {
    g_fakeRequest = FakeRequest{query, "", "", 0};
    return GuardedPluginProc(proc, 7, kFakeCallbacks, fault);
}

// The folder of the test plug-in DLLs, beside the test program.
inline std::string TestPluginFolder() { return ProgramDirectory() + "\\plugins\\"; }
