/*
 * The contract between the Varne server and its request-handler plug-ins.
 *
 * A plug-in is a DLL in the server's "\Plugins\" folder that exports the four
 * entry points below, undecorated. The server loads it once at worker start
 * (Varne_GetPluginDesc, then Varne_InitPlugin) and calls Varne_PluginProc once
 * per routed request, on an engine worker thread, passing the four callbacks.
 *
 * Values: integers are signed 32-bit; a text is a pointer to a NUL-terminated
 * 8-bit string in the system's ANSI code page; a byte buffer is a pointer plus
 * a separate 32-bit length. Values that may carry a pointer (the result of
 * GetPostData, the code argument and the result of ServerSupport, the reserved
 * argument of Varne_InitPlugin) are pointer-sized: 32 bits in a 32-bit build,
 * 64 bits in a 64-bit build.
 *
 * Plain C, so that plug-ins may be written in C or C++.
 */
#ifndef VARNE_PLUGIN_H
#define VARNE_PLUGIN_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* One calling convention for every export and callback; with it the exports
 * carry their plain names in a 32-bit build too. */
#if defined(_WIN32) && !defined(_WIN64)
#define VARNE_CALL __cdecl
#else
#define VARNE_CALL
#endif

/* Plug-ins define VARNE_PLUGIN_BUILD so that their entry points are exported. */
#if defined(VARNE_PLUGIN_BUILD)
#define VARNE_PLUGIN_EXPORT __declspec(dllexport)
#else
#define VARNE_PLUGIN_EXPORT
#endif

/* The request handle: the 1-based id of the connection that carries the
 * request. A connection carries at most one plug-in request at a time. */
typedef uint32_t VarneConnectionId;

/* Passed to Varne_InitPlugin. Plug-ins accept 3 or more and refuse less. */
enum { PluginInterfaceVersion = 3 };

/* Request bodies up to this many bytes (by CONTENT_LENGTH) are handed over in
 * memory; longer ones as the name of their spool file. Exactly 4096 is memory. */
enum { PostDataThreshold = 4096 };

/* GetPostData's result when no request is in progress on the connection. */
#define VARNE_NO_REQUEST ((intptr_t)-1)

/* Command codes of ServerSupport. */
typedef enum SupportCommand {
    /* code 0; data, length: message bytes. Writes "[Plugin] " + message to the
     * error log. Result 1, or 0 when data or length is 0. */
    SupportLog = 1,
    /* code: HTTP status 500, 404, 403, 502, 504 or 503; data, length: a message
     * or 0, 0. Sends that error page. Result 1, or 0 for any other status. */
    SupportErrorPage = 2,
    /* code: pointer to the NUL-terminated section name; data, length: the key.
     * Result: pointer to the value in the request's site file (the empty text
     * when absent), or 0 when data or length is 0. */
    SupportReadSetting = 3,
    /* code 0; data, length: a PluginHeaderBlock. Sends the response header.
     * Result 1 when it went out, 0 when the send failed or data or length is 0. */
    SupportSendHeaders = 4,
    /* code 0; data, length: 0, 0. Ends the request. Result 1. */
    SupportEndRequest = 5
} SupportCommand;
/* Any other command does nothing and gives 0. */

/*
 * PluginHeaderBlock: the response header a plug-in hands to SupportSendHeaders.
 * Header lines, each a name, ": " and a value, separated by CR LF, in any
 * order, optionally ended by CR LF CR LF (only the text before the first
 * CR LF CR LF is used). Names are matched without regard to case. A line named
 * Status sets the status line from its value ("200 OK" when there is none); a
 * missing Content-Type becomes "text/html". Lines without ": " are dropped. The
 * plug-in never sends the status line itself; the server adds it together
 * with Server, Date and its other fields.
 */

/* The four texts of Varne_GetPluginDesc, in its argument order. The name is
 * the key by which handler mappings select the plug-in (case-sensitive). */
typedef struct PluginDescription {
    const char* name;
    const char* version;
    const char* author;
    const char* description;
} PluginDescription;

/* The callbacks. Texts and bytes they hand out belong to the server and stay
 * valid until the request ends; buffers passed in belong to the plug-in and
 * are copied during the call. */

/* The value of a server variable (never null; the empty text when unknown). */
typedef const char*(VARNE_CALL* GetServerVarFunction)(VarneConnectionId connection, const char* name);
/* Sends body bytes as they are. Non-zero when the engine accepted them. */
typedef int32_t(VARNE_CALL* WriteClientFunction)(VarneConnectionId connection, const void* data, int32_t length);
/* VARNE_NO_REQUEST, 0 for a request without a body, the address of the body
 * in memory, or the address of the spool file's name (see PostDataThreshold). */
typedef intptr_t(VARNE_CALL* GetPostDataFunction)(VarneConnectionId connection);
/* One of the SupportCommand services. */
typedef intptr_t(VARNE_CALL* ServerSupportFunction)(VarneConnectionId connection, int32_t command, intptr_t code,
                                                     const void* data, int32_t length);

/* The exports. */

/* Stores a pointer to each of the four constant texts; none may be null. */
typedef void(VARNE_CALL* GetPluginDescFunction)(const char** name, const char** version, const char** author,
                                                const char** description);
/* Called once with (PluginInterfaceVersion, 0). Non-zero: ready; 0: refused. */
typedef int32_t(VARNE_CALL* InitPluginFunction)(int32_t interfaceVersion, intptr_t reserved);
/* Handles one request completely and ends it with SupportEndRequest exactly
 * once. The result is not used. */
typedef int32_t(VARNE_CALL* PluginProcFunction)(VarneConnectionId connection, GetServerVarFunction getServerVar,
                                                WriteClientFunction writeClient, GetPostDataFunction getPostData,
                                                ServerSupportFunction serverSupport);
/* Never called by the server, but required. Returns 1. */
typedef int32_t(VARNE_CALL* FreePluginFunction)(void);

VARNE_PLUGIN_EXPORT void VARNE_CALL Varne_GetPluginDesc(const char** name, const char** version, const char** author,
                                                        const char** description);
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved);
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_PluginProc(VarneConnectionId connection,
                                                        GetServerVarFunction getServerVar,
                                                        WriteClientFunction writeClient,
                                                        GetPostDataFunction getPostData,
                                                        ServerSupportFunction serverSupport);
VARNE_PLUGIN_EXPORT int32_t VARNE_CALL Varne_FreePlugin(void);

/* Names of the exports, as looked up with GetProcAddress. */
#define VARNE_INIT_PLUGIN_EXPORT "Varne_InitPlugin"
#define VARNE_GET_PLUGIN_DESC_EXPORT "Varne_GetPluginDesc"
#define VARNE_FREE_PLUGIN_EXPORT "Varne_FreePlugin"
#define VARNE_PLUGIN_PROC_EXPORT "Varne_PluginProc"

/* Server variables that GetServerVar answers (names are case-sensitive).
 * Every other name, PATH_INFO included, gives the empty text. */
#define VARNE_VAR_SERVER_SOFTWARE "SERVER_SOFTWARE"
#define VARNE_VAR_SERVER_NAME "SERVER_NAME"
#define VARNE_VAR_SERVER_PORT "SERVER_PORT"
#define VARNE_VAR_SERVER_PROTOCOL "SERVER_PROTOCOL"
#define VARNE_VAR_SERVER_ADMIN "SERVER_ADMIN"
#define VARNE_VAR_SERVER_ADDR "SERVER_ADDR"
#define VARNE_VAR_LOCAL_ADDR "LOCAL_ADDR"
#define VARNE_VAR_GATEWAY_INTERFACE "GATEWAY_INTERFACE"
#define VARNE_VAR_REDIRECT_STATUS "REDIRECT_STATUS"
#define VARNE_VAR_REQUEST_METHOD "REQUEST_METHOD"
#define VARNE_VAR_REQUEST_URI "REQUEST_URI"
#define VARNE_VAR_QUERY_STRING "QUERY_STRING"
#define VARNE_VAR_CONTENT_LENGTH "CONTENT_LENGTH"
#define VARNE_VAR_CONTENT_TYPE "CONTENT_TYPE"
#define VARNE_VAR_SCRIPT_NAME "SCRIPT_NAME"
#define VARNE_VAR_SCRIPT_FILENAME "SCRIPT_FILENAME"
#define VARNE_VAR_DOCUMENT_URI "DOCUMENT_URI"
#define VARNE_VAR_DOCUMENT_ROOT "DOCUMENT_ROOT"
#define VARNE_VAR_PATH_TRANSLATED "PATH_TRANSLATED"
#define VARNE_VAR_REMOTE_ADDR "REMOTE_ADDR"
#define VARNE_VAR_REMOTE_HOST "REMOTE_HOST"
#define VARNE_VAR_REMOTE_PORT "REMOTE_PORT"
/* "HTTP_" + the header name upper-cased with "-" as "_": one per request header line. */
#define VARNE_VAR_HTTP_PREFIX "HTTP_"
/* Every header line as "HTTP_" + NAME + "=" + value, joined by CR LF. */
#define VARNE_VAR_ALL_HTTP "ALL_HTTP"
/* The request line, header lines and blank line as received. */
#define VARNE_VAR_RAW_HTTP "RAW_HTTP"

#ifdef __cplusplus
}
#endif

#endif /* VARNE_PLUGIN_H */
