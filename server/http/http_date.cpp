/*
 * Formats a DateTime as an HTTP date, working out the weekday from a day count since 1970-01-01.
 */
#include "http/http_date.h"

#include <cstdio>

namespace {

const char* const kWeekdays[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
const char* const kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                               "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Days since 1970-01-01 of a date in the proleptic Gregorian calendar.
long long DaysSinceEpoch(int year, int month, int day) {
    // Years count from March, so a leap day ends the year. For example, 2000-01-01 gives y 1999,
    // era 4, yearOfEra 399, dayOfYear 306 and 10957 days, and (10957 + 4) % 7 = 6 is Sat.
    long long y = month <= 2 ? year - 1 : year;
    long long era = (y >= 0 ? y : y - 399) / 400;
    long long yearOfEra = y - era * 400;
    long long dayOfYear = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
    long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

int Weekday(const DateTime& time) {
    long long days = DaysSinceEpoch(time.year, time.month, time.day);
    long long weekday = (days + 4) % 7;  // 1970-01-01 was a Thursday
    return static_cast<int>(weekday < 0 ? weekday + 7 : weekday);
}

}  // namespace

Text FormatHttpDate(const DateTime& time) {
    // A month outside 1..12 is written as Jan so that the table index stays in bounds.
    int month = time.month >= 1 && time.month <= 12 ? time.month : 1;
    char text[64];
    snprintf(text, sizeof text, "%s, %02d %s %d %02d:%02d:%02d GMT", kWeekdays[Weekday(time)], time.day,
             kMonths[month - 1], time.year, time.hour, time.minute, time.second);
    return text;
}
