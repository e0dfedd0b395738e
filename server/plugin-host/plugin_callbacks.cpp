#include "plugin-host/plugin_callbacks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_tables.h"
#include "connection/connection_registry.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request.h"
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

thread_local PluginRequestScope* t_pluginRequest = nullptr;

// The request of the plug-in running on this thread, when it is the one
// that the plug-in names.
PluginRequestScope* PluginRequestOf(VarneConnectionId connection) {
    PluginRequestScope* active = t_pluginRequest;
    return active != nullptr && active->request.id == connection ? active : nullptr;
}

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

ServerVarFacts FactsOf(const Request& r) {
    ServerVarFacts facts;
    facts.remoteAddress = r.ClientIp();
    facts.remotePort = static_cast<uint16_t>(std::stoul("0" + r.ClientPort()));
    facts.listenAddress = ListenAddress();
    facts.listenPort = g_settings.Port;
    facts.serverAdmin = g_settings.ServerAdmin;
    facts.rawRequest = TextOf(r.headerBlock);
    ParseRequestHeaders(r.headerBlock, facts.request);
    facts.contentLength = ContentLengthText(r.headerBlock);
    facts.documentRoot = r.route.documentRoot;
    facts.localPath = r.route.localPath;
    return facts;
}

intptr_t LogForPlugin(const Bytes& message) {
    if (message.empty()) return 0;
    WriteErrorLog("[Plugin] " + TextOf(message));
    return 1;
}

bool IsPluginPageCode(intptr_t code) {
    return code == 500 || code == 404 || code == 403 || code == 502 || code == 504 || code == 503;
}

intptr_t SendPageForPlugin(Request& r, intptr_t code, const Bytes& message) {
    if (!IsPluginPageCode(code)) return 0;
    const ConnectionId id = r.id;
    ConnectionContext& context = r.context;
    HeaderSet request, response;
    ParseRequestHeaders(r.headerBlock, request);
    request.localPath = r.route.localPath;
    {
        RecordLock hold(context);
        response.connection = context.replyConnection;
        context.pluginReplyStarted = true;
    }
    ServerReply page = BuildErrorReply(static_cast<int>(code), request, response, g_settings, r.ClientIp(),
                                       r.ClientPort(), TextOf(message));
    {
        // The page is the whole reply: nothing the plug-in writes after it is sent.
        RecordLock hold(context);
        context.pluginBodyLeft = 0;
    }
    SendServerReply(id, page);
    if (page.closeConnection) DisconnectNow(id);
    return 1;
}

intptr_t ReadSettingForPlugin(Request& r, const Text& section, const Bytes& key) {
    if (key.empty()) return 0;
    ConnectionContext& context = r.context;
    RecordLock hold(context);
    const int32_t host = r.route.hostIndex;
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

PluginRequestScope::PluginRequestScope(Request& request) : request(request), outer_(t_pluginRequest) {
    t_pluginRequest = this;
}

PluginRequestScope::~PluginRequestScope() { t_pluginRequest = outer_; }

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name) {
    const Text wanted = name != nullptr ? name : "";
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return kEmptyText;
    if (!active->variables) active->variables.emplace(FactsOf(active->request));
    ConnectionContext& context = active->request.context;
    RecordLock hold(context);
    return HandOut(context, active->variables->Value(wanted.c_str()));
}

int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length) {
    const Bytes bytes = CopyPluginBytes(data, length);
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return 0;
    const size_t allowed = TakeBodyAllowance(active->request.context, bytes.size());
    return SendData(connection, bytes.data(), allowed) ? 1 : 0;
}

intptr_t VARNE_CALL GetPostData(VarneConnectionId connection) {
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return VARNE_NO_REQUEST;
    ConnectionContext* context = &active->request.context;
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
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return 0;
    Request& r = active->request;
    switch (command) {
        case SupportLog: return LogForPlugin(bytes);
        case SupportErrorPage: return SendPageForPlugin(r, code, bytes);
        case SupportReadSetting: return ReadSettingForPlugin(r, section, bytes);
        case SupportSendHeaders: return SendHeadersForPlugin(r.id, r.context, bytes);
        case SupportEndRequest: return EndRequestForPlugin(r.id, r.context);
        default: return 0;
    }
}

PluginCallbacks ServerPluginCallbacks() { return PluginCallbacks{GetServerVar, WriteClient, GetPostData, ServerSupport}; }
