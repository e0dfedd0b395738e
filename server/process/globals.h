// Objects created before anything else and alive for the whole process.
#pragma once
#include <windows.h>

#include <cstdint>

#include "common/file_object.h"
#include "config/settings.h"
#include "process/thread_object.h"
#include "static/byte_hash_table.h"

// Start-up opens this only when the WriteAccessLog setting is on.
extern FileObject g_accessLog;
extern FileObject g_errorLog;
extern FileObject g_pidFile;
extern SERVICE_STATUS g_serviceStatus;
extern ThreadObject g_idleThreadStarter;
extern ByteHashTable g_gzipCacheIndex;

// Filled in two passes at start-up, before and after the logs open.
extern ServerSettings g_settings;
extern Text g_settingsPath;
extern Text g_computerName;
// Zero until start-up reads it; start-up ends the process if it stays zero.
extern uint32_t g_allocationGranularity;

void InitGlobals();
void FreeGlobals();
