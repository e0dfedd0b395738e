// The clock of common/date_time.h for the native fuzz build.
#include <ctime>

#include "common/date_time.h"

DateTime CurrentUtcTime() {
    std::time_t now = std::time(nullptr);
    std::tm t {};
    gmtime_r(&now, &t);
    return DateTime{t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec};
}
