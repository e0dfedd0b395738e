/*
 * Builds the FastCGI parameter pairs of one request. The twenty names in FixedParamNames are asked
 * of the server through the reader and added first, in table order. Then AddAllHttpParams splits
 * the ALL_HTTP text into one pair per CR LF line.
 */
#include "fcgi_params.h"

#include "common/text.h"

namespace {

const char* const FixedParamNames[] = {
    "SCRIPT_FILENAME", "SCRIPT_NAME",  "REQUEST_METHOD",    "REQUEST_URI",     "QUERY_STRING",
    "CONTENT_TYPE",    "CONTENT_LENGTH", "DOCUMENT_URI",    "DOCUMENT_ROOT",   "GATEWAY_INTERFACE",
    "SERVER_SOFTWARE", "SERVER_PROTOCOL", "SERVER_ADDR",    "REMOTE_ADDR",     "SERVER_PORT",
    "SERVER_NAME",     "REDIRECT_STATUS", "SERVER_ADMIN",   "PATH_INFO",       "PATH_TRANSLATED",
};

// Only spaces: a tab at either end belongs to the value.
std::string TrimSpaces(const std::string& text) { return TrimBlanks(text, " "); }

}  // namespace

void AddAllHttpParams(FCGI_Param& params, const std::string& allHttp) {
    // The added CR LF gives the last line an end like the others, so the loop, which stops only
    // when no CR LF is left, takes it too; an empty ALL_HTTP thus gives one empty line, added as
    // an empty name and value.
    const std::string text = allHttp + "\r\n";
    size_t start = 0;
    for (size_t end = text.find("\r\n"); end != std::string::npos; end = text.find("\r\n", start)) {
        std::string line = text.substr(start, end - start);
        start = end + 2;
        // Only the first '=' splits the line, so "A=b=c" gives name "A" and value "b=c".
        size_t equals = line.find('=');
        if (equals == std::string::npos)
            params.AddParam(TrimSpaces(line), TrimSpaces(line));
        else
            params.AddParam(TrimSpaces(line.substr(0, equals)), TrimSpaces(line.substr(equals + 1)));
    }
}

void BuildRequestParams(FCGI_Param& params, const ServerVarReader& serverVar) {
    // Each fixed name is added even when the server answers it with an empty value.
    for (const char* name : FixedParamNames) params.AddParam(name, serverVar(name));
    AddAllHttpParams(params, serverVar("ALL_HTTP"));
}
