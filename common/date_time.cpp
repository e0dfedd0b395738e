/*
 * Reads the system clock as UTC calendar fields, dropping the milliseconds.
 */
#include "common/date_time.h"

#include <windows.h>

DateTime CurrentUtcTime() {
    SYSTEMTIME t;
    GetSystemTime(&t);
    return DateTime{t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute, t.wSecond};
}
