// The server's plug-in contract as the CGI plug-in uses it: exports,
// callbacks and the service commands.
#pragma once
#include <cstdint>

using ConnectionId = int32_t;

typedef const char* (*GetServerVarProc)(ConnectionId id, const char* name);
typedef int32_t (*WriteClientProc)(ConnectionId id, const void* data, int32_t length);
typedef intptr_t (*GetPostDataProc)(ConnectionId id);
typedef intptr_t (*ServerSupportProc)(ConnectionId id, int32_t command, intptr_t code, const void* data,
                                      int32_t length);

// Calls in this document pass a command, then a code and data with its length. An error page puts
// the status in code and the text in data. A setting read puts the section in code and the key in
// data, and returns a text pointer or 0.
enum SupportCommand : int32_t {
    SupportLog = 1,
    SupportErrorPage = 2,
    SupportReadSetting = 3,
    SupportSendHeaders = 4,
    SupportEndRequest = 5,
};

constexpr int32_t PluginInterfaceVersion = 3;
// The request code reads getPostData's result as the name of a spool file when the body is longer
// than this, and as the body's bytes otherwise.
constexpr int64_t PostDataThreshold = 4096;

#define VARNE_PLUGIN_EXPORT extern "C" __declspec(dllexport)

VARNE_PLUGIN_EXPORT int32_t Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved);
VARNE_PLUGIN_EXPORT void Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                             const char** description);
VARNE_PLUGIN_EXPORT int32_t Varne_PluginProc(ConnectionId id, GetServerVarProc getServerVar,
                                             WriteClientProc writeClient, GetPostDataProc getPostData,
                                             ServerSupportProc serverSupport);
VARNE_PLUGIN_EXPORT int32_t Varne_FreePlugin();
