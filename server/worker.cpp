/*
 * Starting a worker writes the pid file at the path PidFilePath returns.
 */
#include "pid_file.h"
#include "roles.h"

void StartWorker() { WritePidFile(PidFilePath()); }
