#include "plugin-host/plugin_callbacks.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "config/config_tables.h"
#include "connection/connection_registry.h"
#include "connection/engine_calls.h"
#include "connection/engine_reply.h"
#include "connection/error_pages.h"
#include "connection/request.h"
#include "connection/request_body.h"
#include "connection/request_end.h"
#include "http/keep_alive.h"
#include "http/request_parser.h"
#include "http/response_headers.h"
#include "plugin-host/plugin_headers.h"
#include "plugin-host/server_variables.h"
#include "plugin-host/site_setting_cache.h"
#include "process/access_log.h"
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

// Keeps a text for the plug-in until its call is over.
const char* HandOut(PluginRequestScope& active, const Text& text) {
    active.handedTexts.push_back(text);
    return active.handedTexts.back().c_str();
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

intptr_t SendPageForPlugin(PluginRequestScope& active, intptr_t code, const Bytes& message) {
    if (!IsPluginPageCode(code)) return 0;
    Request& r = active.request;
    // The page reads the request as the client sent it (the route's copy has
    // its method upper-cased), and starts its own response.
    HeaderSet request, response;
    ParseRequestHeaders(r.headerBlock, request);
    request.localPath = r.route.localPath;
    response.connection = active.reply.pageConnection;
    TakeErrorPage(active.reply);
    const ServerReply page = BuildErrorReply(static_cast<int>(code), request, response, g_settings, r.ClientIp(),
                                             r.ClientPort(), TextOf(message));
    SendForPlugin(active, page.bytes.data(), page.bytes.size());
    if (page.writeLogLine) AppendAccessLog(page.accessLogText);
    if (page.closeConnection) CloseAfterReply(active);
    return 1;
}

intptr_t ReadSettingForPlugin(PluginRequestScope& active, const Text& section, const Bytes& key) {
    if (key.empty()) return 0;
    const RouteResult& route = active.request.route;
    Text value;
    if (route.hostIndex != 0) value = ReadSiteSetting(route.virtualHost.filePath, section, TextOf(key));
    return reinterpret_cast<intptr_t>(HandOut(active, value));
}

// A header block whose status cannot end the reply (an informational one, or
// one that would break the status line) is answered with the 502 page in its
// place; the plug-in's body after it is not sent.
intptr_t SendHeadersForPlugin(PluginRequestScope& active, const Bytes& block) {
    if (block.empty()) return 0;
    HeaderSet response = ParsePluginHeaders(block);
    if (!AcceptFinalStatus(response.status)) {
        SendPageForPlugin(active, 502, "插件返回的状态行无效。");
        return 0;
    }
    TakeReplyHeaders(active.reply, response);
    const Bytes headers = BuildResponseHeaders(response, g_mimeTypes);
    return SendForPlugin(active, headers.data(), headers.size()) ? 1 : 0;
}

// Ends the plug-in's request, and with it its reply: what the plug-in does
// after that counts as no reply of this request's.
intptr_t EndRequestForPlugin(PluginRequestScope& active) {
    const bool closes = ClosesAtEnd(active.reply);
    active.reply = PluginReply();
    EndPluginRequest(active, closes);
    return 1;
}

bool HasWaitingBytes(const PluginRequestScope& active) { return active.backlog && active.backlog->HasBytes(); }

// The reply cannot go on whole: what the engine holds goes out, then the
// connection closes.
bool CutReply(PluginRequestScope& active) {
    active.backlog.reset();
    DisconnectNow(active.request.id);
    return false;
}

// Puts the bytes after those that wait: the engine takes what fits under the
// reply bound, the backlog keeps the rest.
bool QueueForPlugin(PluginRequestScope& active, const char* data, size_t length) {
    const ConnectionId id = active.request.id;
    ConnectionContext& context = active.request.context;
    if (!HasWaitingBytes(active)) {
        const size_t now = static_cast<size_t>(std::clamp<int64_t>(ReplyRoom(context), 0, length));
        if (!SendData(id, data, now)) return false;
        data += now;
        length -= now;
    }
    if (length == 0) return true;
    if (!active.backlog) active.backlog = ReplyBacklog::Create(BacklogPath(context));
    // Without a file the engine holds the rest, as it holds any reply.
    if (!active.backlog) return SendData(id, data, length);
    return active.backlog->Append(data, length) || CutReply(active);
}

}  // namespace

bool SendForPlugin(PluginRequestScope& active, const char* data, size_t length) {
    if (active.closeAfterBacklog) return false;
    if (HasWaitingBytes(active) &&
        SendFromBacklog(active.request.id, active.request.context, *active.backlog) == BacklogSend::kFailed)
        return CutReply(active);
    return QueueForPlugin(active, data, length);
}

void CloseAfterReply(PluginRequestScope& active) {
    if (HasWaitingBytes(active))
        active.closeAfterBacklog = true;
    else
        CloseWhenSent(active.request.id);
}

void EndPluginRequest(PluginRequestScope& active, bool close) {
    ResetConnectionRequest(active.request.id);
    if (close) CloseAfterReply(active);
}

std::unique_ptr<WaitingReply> TakeBacklogReply(PluginRequestScope& active) {
    if (!HasWaitingBytes(active)) return nullptr;
    return MakeBacklogReply(active.request.id, active.request.context, std::move(active.backlog),
                            active.closeAfterBacklog);
}

PluginRequestScope::PluginRequestScope(Request& request)
    : request(request), reply(StartPluginReply(request.route.request)), outer_(t_pluginRequest) {
    t_pluginRequest = this;
}

PluginRequestScope::~PluginRequestScope() { t_pluginRequest = outer_; }

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name) {
    const Text wanted = name != nullptr ? name : "";
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return kEmptyText;
    if (!active->variables) active->variables.emplace(FactsOf(active->request));
    return HandOut(*active, active->variables->Value(wanted.c_str()));
}

int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length) {
    const Bytes bytes = CopyPluginBytes(data, length);
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return 0;
    const size_t allowed = TakeBodyAllowance(active->reply, bytes.size());
    return SendForPlugin(*active, bytes.data(), allowed) ? 1 : 0;
}

intptr_t VARNE_CALL GetPostData(VarneConnectionId connection) {
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return VARNE_NO_REQUEST;
    ConnectionContext& context = active->request.context;
    RecordLock hold(context);
    if (context.requestComplete == 0) return VARNE_NO_REQUEST;
    if (context.bodyKind == BodyInFile)
        return reinterpret_cast<intptr_t>(HandOut(*active, SpoolFileNameForPlugins(context.spoolNumber)));
    if (context.bodyKind != BodyInMemory || context.requestBody.empty()) return 0;
    return reinterpret_cast<intptr_t>(context.requestBody.data());
}

intptr_t VARNE_CALL ServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                  int32_t length) {
    const Bytes bytes = CopyPluginBytes(data, length);
    const Text section = command == SupportReadSetting && code != 0 ? Text(reinterpret_cast<const char*>(code)) : Text();
    PluginRequestScope* active = PluginRequestOf(connection);
    if (active == nullptr) return 0;
    switch (command) {
        case SupportLog: return LogForPlugin(bytes);
        case SupportErrorPage: return SendPageForPlugin(*active, code, bytes);
        case SupportReadSetting: return ReadSettingForPlugin(*active, section, bytes);
        case SupportSendHeaders: return SendHeadersForPlugin(*active, bytes);
        case SupportEndRequest: return EndRequestForPlugin(*active);
        default: return 0;
    }
}

PluginCallbacks ServerPluginCallbacks() { return PluginCallbacks{GetServerVar, WriteClient, GetPostData, ServerSupport}; }
