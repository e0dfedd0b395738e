/*
 * Sets up the globals, registers their closing at exit, then runs StartupMain.
 */
#include <cstdlib>

#include "process/globals.h"
#include "process/startup.h"

int main() {
    InitGlobals();
    atexit(FreeGlobals);
    StartupMain();
}
