// The settings of "\Config\Varne.ini" that every role reads at start-up.
#pragma once
#include <cstdint>

#include "common/text.h"

struct ServerSettings {
    int32_t Port = 80;
    int32_t WorkerThreads = 8;
    int32_t Connections = 25000;
    int32_t MaxConn = 25000;
    int32_t KeepAlive = 0;
    bool WriteAccessLog = true;
    bool EnableGZIP = true;
    int32_t GZIPCompressLevel = 3;
    int32_t GatewayTimeout = 30000;
    bool Debug = true;
    int32_t Buffer = 10240;
    Text ServerAdmin = "webmaster";
    int32_t FileMapping = 16777216;
    bool DirectoryListing = true;
};

// Reads [Listen] Port and the [Performance] values up to KeepAlive, then
// [Settings] WriteAccessLog: the values needed before the logs are opened.
void ReadEarlySettings(const Text& iniPath, ServerSettings& settings);
// Reads the rest, in the order of the settings file's documentation.
void ReadLateSettings(const Text& iniPath, uint32_t granularity, ServerSettings& settings);

// Megabytes to bytes: a whole multiple of the allocation granularity, at least
// one unit, at most the largest multiple that fits a signed 32-bit count.
int32_t FileMappingBytes(int32_t megabytes, uint32_t granularity);
