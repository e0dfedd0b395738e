// The server's side of the four callbacks that every Varne_PluginProc call
// receives. They answer for the request whose plug-in runs on the calling
// thread, and for no other connection id. What a plug-in passes in is copied
// before any lock is taken, so that a fault on a bad pointer (which the guard
// ends without unwinding) never leaves a lock held; what the server hands
// out stays valid until the request ends.
#pragma once
#include <list>
#include <optional>

#include "connection/request.h"
#include "plugin-host/plugin_call.h"
#include "plugin-host/plugin_reply.h"
#include "plugin-host/server_variables.h"
#include "plugin-api/varne_plugin.h"

// The request whose plug-in runs on this thread, for the life of the object,
// with the plug-in's reply to it and the texts handed to the plug-in (each
// stays valid until the plug-in's call is over). Its variables are gathered
// once, at the plug-in's first GetServerVar.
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

private:
    PluginRequestScope* outer_;
};

const char* VARNE_CALL GetServerVar(VarneConnectionId connection, const char* name);
int32_t VARNE_CALL WriteClient(VarneConnectionId connection, const void* data, int32_t length);
intptr_t VARNE_CALL GetPostData(VarneConnectionId connection);
intptr_t VARNE_CALL ServerSupport(VarneConnectionId connection, int32_t command, intptr_t code, const void* data,
                                  int32_t length);

// The four callbacks above, as handed to plug-ins.
PluginCallbacks ServerPluginCallbacks();
