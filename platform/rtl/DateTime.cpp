/*
 * Converts between calendar fields, Unix time and TDateTime. Dates pass through a whole day count
 * in which 1970-01-01 is 0, and UnixDateDelta moves that to the TDateTime origin. Decoding first
 * rounds the value to whole milliseconds, so that date, time and weekday agree on which day it
 * belongs to. The Try functions do the validation, and the raising versions wrap them.
 */
#include "platform/rtl/DateTime.h"

#include <chrono>
#include <cmath>
#include <string>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

// Days from 0001-01-01 to the given date (proleptic Gregorian), 0-based.
std::int64_t DaysFromCivil(int y, int m, int d) {
    // Howard Hinnant's algorithm, shifted so that 1970-01-01 is 0.
    y -= m <= 2;
    // Years are counted from March, so January and February belong to the year before and the leap
    // day falls last. Division truncates towards zero, hence the - 399 to round negative years
    // down.
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    // Days since 1 March: with March as month 0, (153 * month + 2) / 5 gives the days before a
    // month, so April (1) gives 155 / 5 = 31.
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    // A 400-year era has 146097 days. For 1970-01-01 the era is 4, yoe 369, doy 306 and doe
    // 135080; 584388 + 135080 - 719468 = 0.
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

TDateParts CivilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    // Takes out the leap days before dividing by 365. The last term serves the final day of an
    // era: for doe 146096 the sum without it is 146000, giving year 400 instead of 399.
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t y = static_cast<std::int64_t>(yoe) + era * 400;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    // January and February move back into the following calendar year, undoing the March start.
    return {static_cast<int>(y + (m <= 2)), static_cast<int>(m), static_cast<int>(d)};
}

// Whole milliseconds of a TDateTime, rounded, counted from 1899-12-30.
std::int64_t TotalMilliseconds(TDateTime value) {
    return std::llround(value * MSecsPerDay);
}

// The day of a value rounded to the millisecond, as DecodeDate and DecodeTime
// read it: a value just before midnight that rounds up belongs to the next day.
std::int64_t WholeDays(TDateTime value) {
    const std::int64_t ms = TotalMilliseconds(value);
    // Rounds down, not towards zero: -1 ms belongs to day -1, while exactly -86400000 ms is also
    // day -1.
    return ms / 86400000 - (ms % 86400000 < 0 ? 1 : 0);
}

std::int64_t NowMilliseconds() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

}  // namespace

bool IsLeapYear(int year) {
    return year % 4 == 0 && (year % 100 != 0 || year % 400 == 0);
}

int DaysInMonth(int year, int month) {
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // Also keeps the table index within its twelve entries.
    if (month < 1 || month > 12) return 0;
    return days[month - 1] + (month == 2 && IsLeapYear(year) ? 1 : 0);
}

// On false, result is left untouched.
bool TryEncodeDate(int year, int month, int day, TDateTime& result) {
    if (year < 1 || year > 9999 || month < 1 || month > 12 || day < 1 ||
        day > DaysInMonth(year, month))
        return false;
    result = static_cast<double>(DaysFromCivil(year, month, day)) + UnixDateDelta;
    return true;
}

bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result) {
    if (hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59 ||
        milliSecond < 0 || milliSecond > 999)
        return false;
    // Noon gives 43200000 / 86400000 = 0.5.
    result = (((hour * 60.0 + minute) * 60.0 + second) * 1000.0 + milliSecond) / MSecsPerDay;
    return true;
}

TDateTime EncodeDate(int year, int month, int day) {
    TDateTime result;
    if (!TryEncodeDate(year, month, day, result))
        throw EConvertError("Invalid argument to date encode: " + std::to_string(year) + "-" +
                            std::to_string(month) + "-" + std::to_string(day));
    return result;
}

TDateTime EncodeTime(int hour, int minute, int second, int milliSecond) {
    TDateTime result;
    if (!TryEncodeTime(hour, minute, second, milliSecond, result))
        throw EConvertError("Invalid argument to time encode");
    return result;
}

TDateParts DecodeDate(TDateTime value) {
    return CivilFromDays(WholeDays(value) - static_cast<std::int64_t>(UnixDateDelta));
}

TTimeParts DecodeTime(TDateTime value) {
    std::int64_t ms = TotalMilliseconds(value) % 86400000;
    // The remainder takes the sign of the value. For -0.25 it is -21600000, which becomes
    // 64800000, or 18:00, on the day DecodeDate reads as 1899-12-29.
    if (ms < 0) ms += 86400000;
    TTimeParts t;
    t.MilliSecond = static_cast<int>(ms % 1000);
    ms /= 1000;
    t.Second = static_cast<int>(ms % 60);
    ms /= 60;
    t.Minute = static_cast<int>(ms % 60);
    t.Hour = static_cast<int>(ms / 60);
    return t;
}

int DayOfWeek(TDateTime value) {
    // 1899-12-30 was a Saturday (7).
    const std::int64_t days = WholeDays(value);
    // Adding 7 keeps the sum positive for days before the origin, and 6 places day 0 on Saturday:
    // (0 + 7 + 6) % 7 = 6, returned as 7.
    int dow = static_cast<int>(((days % 7) + 7 + 6) % 7);  // 0 = Sunday
    return dow + 1;
}

TDateTime MillisecondsToDateTime(std::int64_t ms) {
    return static_cast<double>(ms) / MSecsPerDay + UnixDateDelta;
}

std::int64_t DateTimeToMilliseconds(TDateTime value) {
    return TotalMilliseconds(value - UnixDateDelta);
}

TDateTime UnixToDateTime(std::int64_t seconds) {
    return static_cast<double>(seconds) / SecsPerDay + UnixDateDelta;
}

std::int64_t DateTimeToUnix(TDateTime value) {
    // Floors rather than rounds, so half a second before the epoch is -1. The added half
    // millisecond keeps a whole second that the double holds slightly too low, such as 1.9999999,
    // from dropping to 1.
    return static_cast<std::int64_t>(std::floor((value - UnixDateDelta) * SecsPerDay + 0.0005));
}

TDateTime NowUTC() { return MillisecondsToDateTime(NowMilliseconds()); }

TDateTime Now() {
    const std::int64_t ms = NowMilliseconds();
    const std::time_t secs = static_cast<std::time_t>(ms / 1000);
    std::tm local{};
    localtime_r(&secs, &local);
    // tm_gmtoff is the local offset in seconds east of UTC, daylight saving included; two hours
    // ahead adds 7200000 ms.
    return MillisecondsToDateTime(ms + static_cast<std::int64_t>(local.tm_gmtoff) * 1000);
}

}  // namespace blinket
