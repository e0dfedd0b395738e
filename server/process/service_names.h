// How the service is registered with the service control manager.
#pragma once

constexpr const char* kServiceName = "Varne";
constexpr const char* kServiceDisplayName = "Varne HTTP Server";
constexpr const char* kServiceDescription = "Varne网站服务器工作进程。";
constexpr const char* kServiceAccount = "NT AUTHORITY\\NETWORK SERVICE";
