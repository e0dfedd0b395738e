// "\Varne.pid": the running worker's process id, written by the worker when
// it starts and read by the service process when the service stops.
#pragma once
#include "common/text.h"

// The program directory followed by "\Varne.pid".
Text PidFilePath();
// Replaces the file with the current process id in decimal ASCII digits,
// without line end. A file that cannot be written is not reported.
void WritePidFile(const Text& path);
// The whole file as text; empty when it is missing.
Text ReadPidFile(const Text& path);
