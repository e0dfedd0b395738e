// The exports of vCGI.dll: start-up banner and version check, description,
// the request entry point and the unload hook.
#include <windows.h>

#include "cgi_request.h"
#include "plugin-api/varne_plugin.h"

namespace {

const char kPluginName[] = "CGI";
const char kPluginVersion[] = "1.1";
const char kPluginAuthor[] = "Dunmere";
const char kPluginDescription[] = "通用网关接口(CGI)的实现，用于支持老式CGI程序。";

// The Windows directory for the programs' SYSTEMROOT; written only at start-up.
Text g_windowsDirectory;

// Goes to the server's standard output; the length from lstrlenA leaves the NUL out.
void WriteStandardOutput(const char* text) {
    DWORD written = 0;
    WriteFile(GetStdHandle(STD_OUTPUT_HANDLE), text, static_cast<DWORD>(lstrlenA(text)), &written, nullptr);
}

int32_t InitCgiPlugin(int32_t interfaceVersion, const Text&) {
    WriteStandardOutput("\tVarne CGI Implementation Plugin v1.0\r\n");
    // MAKELONG(3, 0) is 3, so versions 0 to 2 are refused and 3 or more accepted.
    if (MAKELONG(3, 0) > interfaceVersion) {
        WriteStandardOutput("\t\tNot supported version.\r\n");
        return 0;
    }
    // GetWindowsDirectoryA writes a NUL-terminated path into the MAX_PATH buffer; the resize cuts
    // the text at that NUL.
    Text directory(MAX_PATH, ' ');
    GetWindowsDirectoryA(directory.data(), MAX_PATH);
    directory.resize(lstrlenA(directory.c_str()));
    // Stored once here and only read afterwards, by every request's environment.
    g_windowsDirectory = directory;
    return 1;
}

}  // namespace

int32_t Varne_InitPlugin(int32_t interfaceVersion, intptr_t reserved) {
    // The server passes 0 here, which becomes the empty text.
    const char* text = reinterpret_cast<const char*>(reserved);
    return InitCgiPlugin(interfaceVersion, text ? Text(text) : Text());
}

void Varne_GetPluginDesc(const char** name, const char** version, const char** author, const char** description) {
    *name = kPluginName;
    *version = kPluginVersion;
    *author = kPluginAuthor;
    *description = kPluginDescription;
}

int32_t Varne_PluginProc(VarneConnectionId id, GetServerVarFunction getServerVar, WriteClientFunction writeClient,
                         GetPostDataFunction getPostData, ServerSupportFunction serverSupport) {
    // Packs the connection and the four callbacks so the request code can pass them around as one
    // value.
    CgiCallbacks server = {id, getServerVar, writeClient, getPostData, serverSupport};
    return HandleCgiRequest(server, g_windowsDirectory, kCgiTimeLimit);
}

int32_t Varne_FreePlugin() { return 1; }
