/*
 * Defines the process-wide objects. InitGlobals zeroes the service status, and FreeGlobals closes
 * whichever of the three files are open.
 */
#include "process/globals.h"

FileObject g_accessLog;
FileObject g_errorLog;
FileObject g_pidFile;
SERVICE_STATUS g_serviceStatus;
ThreadObject g_idleThreadStarter;
ByteHashTable g_gzipCacheIndex(2048);

ServerSettings g_settings;
Text g_settingsPath;
Text g_computerName;
uint32_t g_allocationGranularity = 0;

void InitGlobals() { g_serviceStatus = SERVICE_STATUS{}; }

void FreeGlobals() {
    if (g_accessLog.IsOpen()) g_accessLog.Close();
    if (g_errorLog.IsOpen()) g_errorLog.Close();
    if (g_pidFile.IsOpen()) g_pidFile.Close();
}
