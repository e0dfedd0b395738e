// The process manager: its configuration, its job object, one listening
// socket per application and one pool thread per process slot.
#pragma once
#include <winsock2.h>
#include <windows.h>

#include <cstdint>
#include <vector>

#include "fpm_config.h"

// State for the life of the process. The application array is complete before
// the first pool thread starts and only read afterwards.
extern std::vector<FpmApplication> g_fpmApplications;
extern HANDLE g_fpmJob;
// Set by FreeProcessManager: pool threads start no further process.
extern volatile LONG g_fpmStopping;
// Pool threads that have not ended yet.
extern volatile LONG g_fpmRunningSlots;

// Writes the console line: two TABs, then the message and CR LF.
void PrintFpmError(const char* message);

// Prints the banner, reads the configuration, starts the socket library,
// creates the kill-on-close job, opens the listening sockets and starts the
// pool threads. 1 when every step succeeded, 0 otherwise (the line printed
// says which step failed).
int32_t InitProcessManager(int32_t interfaceVersion);

// Ends every application process and pool thread, closes the job and shuts
// the socket library down. Returns 1.
int32_t FreeProcessManager();
