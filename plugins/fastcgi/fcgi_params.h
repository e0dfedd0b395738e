// The FastCGI parameters of one request, built from the server variables.
#pragma once
#include <functional>
#include <string>

#include "fcgi_cache.h"

// Answers a server variable's value by name (empty when the server has none).
using ServerVarReader = std::function<std::string(const char* name)>;

// The fixed variables in their order, then one pair per ALL_HTTP line.
void BuildRequestParams(FCGI_Param& params, const ServerVarReader& serverVar);
// One pair per "NAME=value" line of ALL_HTTP (lines joined by CR LF); blanks
// around name and value are removed; a line without "=" is both name and value.
void AddAllHttpParams(FCGI_Param& params, const std::string& allHttp);
