// Callbacks that stand in for the server's when a test calls a plug-in
// directly: the request's variables come from the test, and what the plug-in
// does through the callbacks is recorded.
#pragma once
#include <windows.h>

#include <map>
#include <string>
#include <vector>

#include "common/program.h"
#include "plugin-host/plugin_call.h"

struct FakeRequest {
    std::map<std::string, std::string> variables;  // QUERY_STRING among them
    intptr_t postData = 0;                         // what GetPostData gives
    std::string settingValue;                      // what SupportReadSetting gives
    // Recorded:
    std::string headers;                // every header block, in order
    std::string body;                   // every WriteClient's bytes, in order
    std::vector<std::string> logs;      // SupportLog's bytes as given, length and all
    std::vector<std::string> pages;     // SupportErrorPage: code ":" message
    std::vector<std::string> settings;  // SupportReadSetting: section "/" key
    int endCount = 0;
};

inline FakeRequest g_fakeRequest;

inline const char* FakeGetServerVar(VarneConnectionId, const char* name) {
    auto found = g_fakeRequest.variables.find(name);
    return found == g_fakeRequest.variables.end() ? "" : found->second.c_str();
}

inline int32_t FakeWriteClient(VarneConnectionId, const void* data, int32_t length) {
    g_fakeRequest.body.append(static_cast<const char*>(data), length);
    return 1;
}

inline intptr_t FakeGetPostData(VarneConnectionId) { return g_fakeRequest.postData; }

inline intptr_t FakeServerSupport(VarneConnectionId, int32_t command, intptr_t code, const void* data, int32_t length) {
    std::string bytes = data ? std::string(static_cast<const char*>(data), length) : std::string();
    switch (command) {
        case SupportLog:
            if (!data || !length) return 0;
            g_fakeRequest.logs.push_back(bytes);
            return 1;
        case SupportErrorPage:
            g_fakeRequest.pages.push_back(std::to_string(code) + ":" + bytes);
            return 1;
        case SupportReadSetting:
            if (!data || !length) return 0;
            g_fakeRequest.settings.push_back(std::string(reinterpret_cast<const char*>(code)) + "/" + bytes);
            return reinterpret_cast<intptr_t>(g_fakeRequest.settingValue.c_str());
        case SupportSendHeaders:
            if (!data || !length) return 0;
            g_fakeRequest.headers += bytes;
            return 1;
        case SupportEndRequest:
            ++g_fakeRequest.endCount;
            return 1;
        default:
            return 0;
    }
}

inline const PluginCallbacks kFakeCallbacks{FakeGetServerVar, FakeWriteClient, FakeGetPostData, FakeServerSupport};

// Makes the request the current one and calls the plug-in with it, guarded.
inline bool CallWithRequest(PluginProcFunction proc, FakeRequest request, GuardFault& fault) {
    g_fakeRequest = std::move(request);
    return GuardedPluginProc(proc, 7, kFakeCallbacks, fault);
}

inline bool CallWithQuery(PluginProcFunction proc, const std::string& query, GuardFault& fault) {
    FakeRequest request;
    request.variables[VARNE_VAR_QUERY_STRING] = query;
    return CallWithRequest(proc, std::move(request), fault);
}

// The folder of the test plug-in DLLs, beside the test program.
inline std::string TestPluginFolder() { return ProgramDirectory() + "\\plugins\\"; }
