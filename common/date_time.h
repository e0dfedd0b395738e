// Calendar dates and times to the whole second.
#pragma once

struct DateTime {
    int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
};

// The current UTC time.
DateTime CurrentUtcTime();
