// The four exports of Varne_FCGI.dll.
#include <windows.h>

#include <cstdint>
#include <cstdio>

#include "fcgi_request.h"

// Callback types of the server (pointer-sized where a value may carry a pointer).
typedef const char* (*GetServerVarProc)(int connectionId, const char* name);
typedef int (*WriteClientProc)(int connectionId, const void* data, int length);
typedef intptr_t (*GetPostDataProc)(int connectionId);
typedef intptr_t (*ServerSupportProc)(int connectionId, int command, intptr_t code, const void* data, int length);

namespace {

const char PluginName[] = "FastCGI";
const char PluginVersion[] = "1.1.6";
const char PluginAuthor[] = "Dunmere";
const char PluginDescription[] = "为 Varne HTTP Server 提供 FastCGI 支持的插件。";

void PrintConsole(const char* text) {
    fputs(text, stdout);
    fflush(stdout);
}

}  // namespace

extern "C" {

int Varne_InitPlugin(int interfaceVersion, intptr_t) {
    if (interfaceVersion < 3) {
        PrintConsole("\tServer version not supported.\r\n");
        return FALSE;
    }
    PrintConsole("\tVarne FastCGI Plugin v1.1.6\r\n");
    return TRUE;
}

void Varne_GetPluginDesc(const char** name, const char** version, const char** author, const char** description) {
    *name = PluginName;
    *version = PluginVersion;
    *author = PluginAuthor;
    *description = PluginDescription;
}

int Varne_FreePlugin() {
    return TRUE;
}

int Varne_PluginProc(int connectionId, GetServerVarProc getServerVar, WriteClientProc writeClient,
                     GetPostDataProc getPostData, ServerSupportProc serverSupport) {
    RequestCalls calls;
    calls.serverVar = [&](const char* name) {
        const char* value = getServerVar(connectionId, name);
        return std::string(value ? value : "");
    };
    calls.writeClient = [&](const char* bytes, size_t n) { writeClient(connectionId, bytes, static_cast<int>(n)); };
    calls.postData = [&]() { return getPostData(connectionId); };
    calls.support = [&](int command, intptr_t code, const void* data, size_t length) {
        return serverSupport(connectionId, command, code, data, static_cast<int>(length));
    };
    return HandleFastCgiRequest(calls);
}

}  // extern "C"
