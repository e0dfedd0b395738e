/*
 * Service installation and removal always fail, with ERROR_CALL_NOT_IMPLEMENTED set as the last
 * error.
 */
#include <windows.h>

#include "roles.h"

bool InstallService() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}

bool RemoveService() {
    SetLastError(ERROR_CALL_NOT_IMPLEMENTED);
    return false;
}
