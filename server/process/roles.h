// Entry points of the roles that the start-up dispatches to.
#pragma once

// Registers the service; false with the thread's last error set on failure.
bool InstallService();
bool RemoveService();
// Runs the service dispatcher until the service has stopped.
void RunServiceDispatcher();
// Starts the HTTP worker; ends the process itself when it cannot.
void StartWorker();
