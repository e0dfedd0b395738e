// The four exports of Varne_FCGI.dll.
#define VARNE_PLUGIN_BUILD
#include <winsock2.h>
#include <windows.h>

#include <cstring>
#include <string>

#include "fcgi_request.h"
#include "plugin-api/varne_plugin.h"

namespace {

const char PluginName[] = "FastCGI";
const char PluginVersion[] = "1.1.6";
const char PluginAuthor[] = "Dunmere";
const char PluginDescriptionText[] = "为 Varne HTTP Server 提供 FastCGI 支持的插件。";

// Writes the bytes as they are to standard output (no line-end conversion).
void PrintConsole(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(strlen(text)), &written, nullptr);
}

}  // namespace

// A thread that ends gives back its event for socket waits.
extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD reason, LPVOID) {
    // Process detach is handled as well, since the thread that unloads the DLL gets no
    // thread-detach call of its own.
    if (reason == DLL_THREAD_DETACH || reason == DLL_PROCESS_DETACH) ReleaseThreadSocketEvent();
    return TRUE;
}

int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t) {
    // A server whose interface version is older than the one this plugin was built against gets 0
    // here instead of 1.
    if (interfaceVersion < PluginInterfaceVersion) {
        PrintConsole("\tServer version not supported.\r\n");
        return 0;
    }
    PrintConsole("\tVarne FastCGI Plugin v1.1.6\r\n");
    return 1;
}

void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                    const char** description) {
    *name = PluginName;
    *version = PluginVersion;
    *author = PluginAuthor;
    *description = PluginDescriptionText;
}

// Each thread's socket-wait event is given back in DllMain, not here.
int32_t VARNE_CALL Varne_FreePlugin(void) {
    return 1;
}

int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction getServerVar,
                                    WriteClientFunction writeClient, GetPostDataFunction getPostData,
                                    ServerSupportFunction serverSupport) {
    // The lambdas capture the connection and the server's callbacks by reference, so they are only
    // valid during this call; HandleFastCgiRequest runs the whole request before it returns.
    RequestCalls calls;
    calls.serverVar = [&](const char* name) {
        const char* value = getServerVar(connection, name);
        // A null answer from the server becomes an empty string, which is what ServerVarReader
        // promises its callers.
        return std::string(value ? value : "");
    };
    calls.writeClient = [&](const char* bytes, size_t n) {
        writeClient(connection, bytes, static_cast<int32_t>(n));
    };
    calls.postData = [&]() { return getPostData(connection); };
    calls.support = [&](SupportCommand command, intptr_t code, const void* data, size_t length) {
        return serverSupport(connection, command, code, data, static_cast<int32_t>(length));
    };
    return HandleFastCgiRequest(calls);
}
