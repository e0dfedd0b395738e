// Pool threads: each keeps one application process running on its
// application's listening socket, inside the process manager's job.
#pragma once
#include <winsock2.h>
#include <windows.h>

// The thread routine; its parameter is the application's listening socket.
DWORD WINAPI SpawnChildThreadProc(LPVOID parameter);

// Starts the application, waits for it to end, pauses 100 ms and starts it
// again. Returns when a start fails (after printing which step failed) or
// when the process manager is stopping.
void SpawnChild(SOCKET socket);
