/*
 * Formats a UTC date-time as an HTTP date, working out the weekday itself from the year, month and
 * day.
 */
#include "http_date.h"

#include <cstdio>

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// 0 for Sunday, in the Gregorian calendar.
int DayOfWeek(int year, int month, int day) {
    static const int offsets[] = {0, 3, 2, 5, 0, 3, 5, 1, 4, 6, 2, 4};
    if (month < 3) year -= 1;
    // January and February count toward the previous year; 1994-11-06 gives (1994+498-19+4+2+6)%7
    // = 0, a Sunday.
    return (year + year / 4 - year / 100 + year / 400 + offsets[month - 1] + day) % 7;
}

}  // namespace

Text FormatHttpDate(const DateTime& time) {
    // A month outside 1 to 12 becomes January, so that both table lookups stay in range.
    int month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kWeekdays[DayOfWeek(time.year, month, time.day)],
             time.day, kMonths[month - 1], time.year, time.hour, time.minute, time.second);
    return text;
}
