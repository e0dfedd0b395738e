#include "plugin-host/plugin_callbacks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_tables.h"
#include "connection/connection_registry.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request_body.h"
#include "http/keep_alive.h"
#include "http/request_parser.h"
#include "http/response_headers.h"
#include "plugin-host/plugin_headers.h"
#include "plugin-host/server_variables.h"
#include "plugin-host/site_setting_cache.h"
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
    {
        // The page is the whole reply: nothing the plug-in writes after it is sent.
        RecordLock hold(context);
        context.pluginBodyLeft = 0;
    }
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
        value = ReadSiteSetting(g_virtualHosts[host - 1].filePath, section, TextOf(key));
    return reinterpret_cast<intptr_t>(HandOut(context, value));
}

// The reply's header block says whether the connection stays, and the body
// that follows is held to what the client will read as this reply.
intptr_t SendHeadersForPlugin(ConnectionId id, ConnectionContext& context, const Bytes& block) {
    if (block.empty()) return 0;
    HeaderSet response = ParsePluginHeaders(block);
    {
        RecordLock hold(context);
        context.pluginReplyStarted = true;
        const bool keeps = PluginReplyKeepsConnection(context.pluginReplyCloses, context.pluginHeadRequest, response);
        context.pluginReplyCloses = !keeps;
        context.pluginBodyLeft = PluginBodyAllowance(context.pluginHeadRequest, response);
        response.connection = keeps ? "Keep-Alive" : "close";
    }
    return SendBytes(id, BuildResponseHeaders(response, g_mimeTypes)) ? 1 : 0;
}

// How many of the plug-in's body bytes go to the client: none after a body
// of the declared length (or for a reply without a body).
size_t TakeBodyAllowance(ConnectionContext& context, size_t length) {
    RecordLock hold(context);
    context.pluginReplyStarted = true;
    if (context.pluginBodyLeft < 0) return length;
    size_t allowed = static_cast<size_t>(std::min<int64_t>(context.pluginBodyLeft, static_cast<int64_t>(length)));
    context.pluginBodyLeft -= static_cast<int64_t>(allowed);
    return allowed;
}

// Ends the plug-in's request; the connection goes with it when the reply
// said so, when its body fell short of the declared length, or when the
// plug-in sent no reply at all (the client would wait for ever).
intptr_t EndRequestForPlugin(ConnectionId id, ConnectionContext& context) {
    bool closes;
    {
        RecordLock hold(context);
        closes = context.pluginReplyCloses || context.pluginBodyLeft > 0 || !context.pluginReplyStarted;
    }
    ResetConnectionRequest(id);
    if (closes) DisconnectNow(id);
    return 1;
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
    const size_t allowed = TakeBodyAllowance(*context, bytes.size());
    return SendData(connection, bytes.data(), allowed) ? 1 : 0;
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
        case SupportEndRequest: return EndRequestForPlugin(connection, *context);
        default: return 0;
    }
}

PluginCallbacks ServerPluginCallbacks() { return PluginCallbacks{GetServerVar, WriteClient, GetPostData, ServerSupport}; }
