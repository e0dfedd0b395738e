// The server's side of the four callbacks that every Varne_PluginProc call
// receives. They answer for the request whose plug-in runs on the calling
// thread, and for no other connection id. What a plug-in passes in is copied
// before any lock is taken, so that a fault on a bad pointer (which the guard
// ends without unwinding) never leaves a lock held; what the server hands
// out stays valid until the request ends.
#pragma once
#include <list>
#include <memory>
#include <optional>

#include "connection/request.h"
#include "plugin-host/plugin_call.h"
#include "plugin-host/plugin_reply.h"
#include "plugin-host/reply_backlog.h"
#include "plugin-host/server_variables.h"
#include "plugin-api/varne_plugin.h"

// The request whose plug-in runs on this thread, for the life of the object,
// with the plug-in's reply to it and the texts handed to the plug-in (each
// stays valid until the plug-in's call is over). Its variables are gathered
// once, at the plug-in's first GetServerVar. The bytes of the reply that its
// connection has no room for wait in the backlog.
class PluginRequestScope {
public:
    explicit PluginRequestScope(Request& request);
    ~PluginRequestScope();
    PluginRequestScope(const PluginRequestScope&) = delete;
    PluginRequestScope& operator=(const PluginRequestScope&) = delete;

    Request& request;
    PluginReply reply;
    std::list<Text> handedTexts;
    std::optional<ServerVariables> variables;
    std::unique_ptr<ReplyBacklog> backlog;
    bool closeAfterBacklog = false;  // the connection closes once the waiting bytes are out

private:
    PluginRequestScope* outer_;
};

// Hands the plug-in's bytes to its connection in order, never more than the
// reply bound to the engine: the rest waits in the backlog. False when the
// connection takes no more.
bool SendForPlugin(PluginRequestScope& active, const char* data, size_t length);
// The connection closes after the bytes that wait, or now when none do.
void CloseAfterReply(PluginRequestScope& active);
// Ends the request: its fields are cleared at once, and the connection
// closes, when asked, after the bytes that wait.
void EndPluginRequest(PluginRequestScope& active, bool close);
// Once the plug-in has returned: the bytes that still wait, as a reply to
// leave on the connection; null when none wait.
std::unique_ptr<WaitingReply> TakeBacklogReply(PluginRequestScope& active);

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name);
int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length);
intptr_t VARNE_CALL GetPostData(VarneConnectionId connection);
intptr_t VARNE_CALL ServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                  int32_t length);

// The four callbacks above, as handed to plug-ins.
PluginCallbacks ServerPluginCallbacks();
