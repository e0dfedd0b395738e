/*
 * The service dispatcher returns at once without doing anything.
 */
#include "roles.h"

void RunServiceDispatcher() {}
