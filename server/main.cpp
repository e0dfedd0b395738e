/*
 * Sets up the globals, arranges their release at exit, then runs startup.
 */
#include <cstdlib>

#include "globals.h"
#include "startup.h"

int main() {
    InitGlobals();
    atexit(FreeGlobals);
    StartupMain();
}
