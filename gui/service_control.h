// The Windows service "Varne" as the management program sees it: its state
// from the service control manager, its start, the server's own switches,
// and the process's elevation.
#ifndef VARNE_GUI_SERVICE_CONTROL_H
#define VARNE_GUI_SERVICE_CONTROL_H

#include <windows.h>

#include <string>

extern const char kServiceName[];  // "Varne"

// The service's current state (1 stopped ... 7 paused), or 0 when the
// service control manager or the service cannot be opened.
int QueryServiceState();

// Starts the service when it is stopped; 1 when it runs afterwards, else 0.
int ScmStartService();

// Starts a program hidden (the program itself when file is empty). With a
// process pointer the caller gets the process handle to wait for and close.
bool RunProgram(const std::string& file, const std::string& parameters, HANDLE* process = nullptr);

// Waits for a process to end, at most the given time, keeping the window
// working; closes the handle.
void WaitForProcessPumping(HANDLE process, DWORD milliseconds);

// Runs one of the system's tools (from the system folder) hidden; waits for
// its end at most waitMilliseconds, keeping the window working (0: no wait).
void RunSystemTool(const char* tool, const char* parameters, DWORD waitMilliseconds = 0);

// Waits, keeping the window working, until the service is no longer running
// or starting or stopping (stopped, paused or absent), at most the given time.
void WaitForServiceToSettle(DWORD milliseconds);

// The service's description from its registry key ("" when missing).
std::string ReadServiceDescription();

bool IsProcessElevated(bool& olderSystem);
bool RelaunchElevated();

#endif
