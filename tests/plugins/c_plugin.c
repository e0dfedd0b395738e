/* A plug-in written in plain C against the shared header: it answers every
 * request with its own name. */
#define VARNE_PLUGIN_BUILD
#include "plugin-api/varne_plugin.h"

/* kBody has nine characters, matching the Content-Length of 9 in kHeader. */
static const char kBody[] = "c plug-in";
static const char kHeader[] = "Content-Type: text/plain\r\nContent-Length: 9\r\n\r\n";

VARNE_PLUGIN_EXPORT void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                                        const char** description) {
    *name = "CPlugin";
    *version = "1.0";
    *author = "Varne tests";
    *description = "Written in C.";
}

/* Accepts only an interface version at least PluginInterfaceVersion together with a reserved value
   of 0. */
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved) {
    return interfaceVersion >= PluginInterfaceVersion && reserved == 0;
}

VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection, GetServerVarFunction getServerVar,
                                                        WriteClientFunction writeClient,
                                                        GetPostDataFunction getPostData,
                                                        ServerSupportFunction serverSupport) {
    (void)getServerVar;
    (void)getPostData;
    /* The header size excludes the terminating NUL, and the headers go out before the body is
       written. */
    serverSupport(connection, SupportSendHeaders, 0, kHeader, (int32_t)(sizeof kHeader - 1));
    writeClient(connection, kBody, (int32_t)(sizeof kBody - 1));
    /* The request is ended after the body, and the return value of 1 reports it was handled. */
    serverSupport(connection, SupportEndRequest, 0, 0, 0);
    return 1;
}

/* There is nothing to release, so freeing always reports success. */
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_FreePlugin(void) { return 1; }
