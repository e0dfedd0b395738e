// One request through the FastCGI plug-in: settings, connection, records,
// reply and its hand-over, all through the server's callbacks.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "fcgi_client.h"
#include "fcgi_params.h"
#include "plugin-api/varne_plugin.h"

// The server's callbacks for the request in progress.
struct RequestCalls {
    ServerVarReader serverVar;
    std::function<void(const char* bytes, size_t n)> writeClient;
    // The body pointer, the spool file's name, 0 for none or VARNE_NO_REQUEST.
    std::function<intptr_t()> postData;
    std::function<intptr_t(SupportCommand command, intptr_t code, const void* data, size_t length)> support;
};

struct ClientLimits {
    int connectTimeoutMs = DefaultConnectTimeoutMs;
    int ioTimeoutMs = DefaultIoTimeoutMs;
};

// Largest piece read from the spool file or written to the client at once.
constexpr size_t BodyChunkSize = 40960;

// The application's address from the site's IP and Port settings: when either
// is empty both take their defaults, 127.0.0.1 and 9000. A port outside 1 to
// 65535 gives 0, which no connect reaches.
struct FastCgiTarget {
    std::string address;
    int port = 0;
};
FastCgiTarget TargetFromSettings(const std::string& ip, const std::string& port);

// Handles the request to its end; 0 when the reply was relayed, -1 when an
// error page was asked for.
int HandleFastCgiRequest(const RequestCalls& calls, const ClientLimits& limits = ClientLimits());

// The leading decimal number of a text: leading blanks and one sign allowed,
// 0 when there are no digits.
long long LeadingNumber(const std::string& text);
