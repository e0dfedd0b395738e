// The environment of a CGI program: a UTF-16 block of the request's CGI
// variables, built anew for every request from the server's variables.
#pragma once
#include "plugin-api/varne_plugin.h"
#include "common/text.h"

// A server variable copied into a text of the plug-in (empty when the server has none).
Text QueryServerVar(GetServerVarFunction getServerVar, VarneConnectionId id, const char* name);

// The text in UTF-16 from the ANSI code page, its NUL included, as bytes; the
// empty text gives no bytes.
Bytes ToUtf16Bytes(const Text& text);

// The block as CreateProcessW takes it with CREATE_UNICODE_ENVIRONMENT, in the
// fixed order of the CGI variables, ended by one more UTF-16 NUL.
Bytes BuildCgiEnvironment(GetServerVarFunction getServerVar, VarneConnectionId id, const Text& windowsDirectory);
