#include "plugin-host/plugin_callbacks.h"

#include <cstring>
#include <string>

#include "common/ini_file.h"
#include "config/config_tables.h"
#include "connection/connection_events.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_body.h"
#include "http/request_parser.h"
#include "http/response_headers.h"
#include "plugin-host/plugin_headers.h"
#include "plugin-host/server_variables.h"
#include "process/error_log.h"
#include "process/globals.h"

namespace {

const char kEmptyText[] = "";

// The plug-in's bytes, copied; empty for a null pointer or a length of 0 or less.
Bytes CopyPluginBytes(const void* data, int32_t length) {
    if (data == nullptr || length <= 0) return Bytes();
    return Bytes(static_cast<const char*>(data), static_cast<size_t>(length));
}

// Bytes read as a text: up to the first zero byte.
Text TextOf(const Bytes& bytes) { return Text(bytes.c_str()); }

// Keeps a text for the plug-in until the request ends.
const char* HandOut(ConnectionContext& context, const Text& text) {
    context.pluginResults.push_back(text);
    return context.pluginResults.back().c_str();
}

Text ContentLengthText(const Bytes& request) {
    ContentLength length = ReadContentLength(request);
    return length.kind == ContentLengthKind::kValue ? std::to_string(length.value) : Text();
}

void MarkReplyStarted(ConnectionContext& context) {
    RecordLock hold(context);
    context.pluginReplyStarted = true;
}

intptr_t LogForPlugin(const Bytes& message) {
    if (message.empty()) return 0;
    WriteErrorLog("[Plugin] " + TextOf(message));
    return 1;
}

bool IsPluginPageCode(intptr_t code) {
    return code == 500 || code == 404 || code == 403 || code == 502 || code == 504 || code == 503;
}

intptr_t SendPageForPlugin(ConnectionId id, ConnectionContext& context, intptr_t code, const Bytes& message) {
    if (!IsPluginPageCode(code)) return 0;
    HeaderSet request, response;
    {
        RecordLock hold(context);
        ParseRequestHeaders(context.requestBuffer, request);
        request.localPath = context.pluginLocalPath;
        response.connection = context.replyConnection;
        context.pluginReplyStarted = true;
    }
    ServerReply page = BuildErrorReply(static_cast<int>(code), request, response, g_settings, RemoteIpText(id),
                                       RemotePort(id), TextOf(message));
    SendServerReply(id, page);
    if (page.closeConnection) DisconnectNow(id);
    return 1;
}

intptr_t ReadSettingForPlugin(ConnectionContext& context, const Text& section, const Bytes& key) {
    if (key.empty()) return 0;
    RecordLock hold(context);
    const int32_t host = context.hostIndex;
    Text value;
    if (host >= 1 && static_cast<size_t>(host) <= g_virtualHosts.size())
        value = ReadIniValue(g_virtualHosts[host - 1].filePath, section, TextOf(key), Text());
    return reinterpret_cast<intptr_t>(HandOut(context, value));
}

intptr_t SendHeadersForPlugin(ConnectionId id, ConnectionContext& context, const Bytes& block) {
    if (block.empty()) return 0;
    HeaderSet response = ParsePluginHeaders(block);
    MarkReplyStarted(context);
    return SendBytes(id, BuildResponseHeaders(response, g_mimeTypes)) ? 1 : 0;
}

}  // namespace

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name) {
    const Text wanted = name != nullptr ? name : "";
    ConnectionContext* context = ContextOf(connection);
    if (context == nullptr) return kEmptyText;
    ServerVarFacts facts;
    facts.remoteAddress = RemoteIpText(connection);
    facts.remotePort = static_cast<uint16_t>(std::stoul("0" + RemotePort(connection)));
    facts.listenAddress = ListenAddress();
    facts.listenPort = g_settings.Port;
    facts.serverAdmin = g_settings.ServerAdmin;
    RecordLock hold(*context);
    facts.rawRequest = TextOf(context->requestBuffer);
    ParseRequestHeaders(context->requestBuffer, facts.request);
    facts.contentLength = ContentLengthText(context->requestBuffer);
    facts.documentRoot = context->pluginDocumentRoot;
    facts.localPath = context->pluginLocalPath;
    return HandOut(*context, ServerVariable(facts, wanted.c_str()));
}

int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length) {
    const Bytes bytes = CopyPluginBytes(data, length);
    ConnectionContext* context = ContextOf(connection);
    if (context == nullptr) return 0;
    MarkReplyStarted(*context);
    return SendBytes(connection, bytes) ? 1 : 0;
}

intptr_t VARNE_CALL GetPostData(VarneConnectionId connection) {
    ConnectionContext* context = ContextOf(connection);
    if (context == nullptr) return VARNE_NO_REQUEST;
    RecordLock hold(*context);
    if (context->requestComplete == 0) return VARNE_NO_REQUEST;
    if (context->bodyKind == BodyInFile)
        return reinterpret_cast<intptr_t>(HandOut(*context, SpoolFileNameForPlugins(context->spoolNumber)));
    if (context->bodyKind != BodyInMemory || context->requestBody.empty()) return 0;
    return reinterpret_cast<intptr_t>(context->requestBody.data());
}

intptr_t VARNE_CALL ServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                  int32_t length) {
    const Bytes bytes = CopyPluginBytes(data, length);
    const Text section = command == SupportReadSetting && code != 0 ? Text(reinterpret_cast<const char*>(code)) : Text();
    ConnectionContext* context = ContextOf(connection);
    if (context == nullptr) return 0;
    switch (command) {
        case SupportLog: return LogForPlugin(bytes);
        case SupportErrorPage: return SendPageForPlugin(connection, *context, code, bytes);
        case SupportReadSetting: return ReadSettingForPlugin(*context, section, bytes);
        case SupportSendHeaders: return SendHeadersForPlugin(connection, *context, bytes);
        case SupportEndRequest: ResetConnectionRequest(connection); return 1;
        default: return 0;
    }
}

PluginCallbacks ServerPluginCallbacks() { return PluginCallbacks{GetServerVar, WriteClient, GetPostData, ServerSupport}; }
