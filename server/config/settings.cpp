/*
 * Reads the server's settings from the ini file into a ServerSettings in two passes,
 * ReadEarlySettings before the logs open and ReadLateSettings after, the second also turning the
 * FileMapping megabytes into bytes. Each value is read as text with a text default and converted
 * by the two local helpers.
 */
#include "config/settings.h"

#include <climits>

#include "common/ini_file.h"

namespace {

// Defaults are given as text so that they go through the same conversion as a value read from the
// file.
int32_t ReadInt(const Text& ini, const char* section, const char* key, const char* defaultValue) {
    return TextToInt(ReadIniValue(ini, section, key, defaultValue));
}

bool ReadBool(const Text& ini, const char* section, const char* key, const char* defaultValue) {
    return IsTrueText(ReadIniValue(ini, section, key, defaultValue));
}

}  // namespace

void ReadEarlySettings(const Text& ini, ServerSettings& s) {
    s.Port = ReadInt(ini, "Listen", "Port", "80");
    s.WorkerThreads = ReadInt(ini, "Performance", "WorkerThreads", "8");
    s.Connections = ReadInt(ini, "Performance", "Connections", "25000");
    s.MaxConn = ReadInt(ini, "Performance", "MaxConn", "25000");
    s.KeepAlive = ReadInt(ini, "Performance", "KeepAlive", "0");
    s.WriteAccessLog = ReadBool(ini, "Settings", "WriteAccessLog", "True");
}

void ReadLateSettings(const Text& ini, uint32_t granularity, ServerSettings& s) {
    s.EnableGZIP = ReadBool(ini, "Settings", "EnableGZIP", "True");
    s.GZIPCompressLevel = ReadInt(ini, "Settings", "GZIPCompressLevel", "3");
    s.GatewayTimeout = ReadInt(ini, "Settings", "GatewayTimeout", "30000");
    s.Debug = ReadBool(ini, "Settings", "Debug", "True");
    s.Buffer = ReadInt(ini, "Performance", "Buffer", "10240");
    s.ServerAdmin = ReadIniValue(ini, "Settings", "ServerAdmin", "webmaster");
    s.FileMapping = FileMappingBytes(ReadInt(ini, "Performance", "FileMapping", "16"), granularity);
    s.DirectoryListing = ReadBool(ini, "Settings", "DirectoryListing", "True");
}

// Example with a granularity of 65536: 16 gives 16777216, already a multiple; 3000 gives
// 3145728000, clamped to 2147483647 and then rounded down to 2147418112; zero or a negative count
// gives one unit, 65536.
int32_t FileMappingBytes(int32_t megabytes, uint32_t granularity) {
    int64_t unit = granularity;
    int64_t bytes = static_cast<int64_t>(megabytes) * 1048576;
    if (bytes > INT_MAX) bytes = INT_MAX;
    if (bytes < unit) return static_cast<int32_t>(unit);
    return static_cast<int32_t>(bytes - bytes % unit);
}
