// TDateTime: days since 1899-12-30 00:00 as a double, the fraction being the time
// of day; 0 means "not set". Calendar helpers with validation. Value type.
#pragma once

#include <cstdint>
#include <ctime>

namespace blinket {

using TDateTime = double;

constexpr double MSecsPerDay = 86400000.0;
constexpr double SecsPerDay = 86400.0;
// Day number of 1970-01-01 in TDateTime.
constexpr double UnixDateDelta = 25569.0;

struct TDateParts {
    int Year = 0, Month = 0, Day = 0;
};
struct TTimeParts {
    int Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};

// Local and universal wall clock.
TDateTime Now();
TDateTime NowUTC();

// EConvertError on an invalid date or time.
TDateTime EncodeDate(int year, int month, int day);
TDateTime EncodeTime(int hour, int minute, int second, int milliSecond);
// False instead of raising.
bool TryEncodeDate(int year, int month, int day, TDateTime& result);
bool TryEncodeTime(int hour, int minute, int second, int milliSecond, TDateTime& result);

TDateParts DecodeDate(TDateTime value);
TTimeParts DecodeTime(TDateTime value);

bool IsLeapYear(int year);
int DaysInMonth(int year, int month);
// 1 = Sunday ... 7 = Saturday.
int DayOfWeek(TDateTime value);

// Whole seconds since the epoch (UTC) <-> TDateTime in UTC.
TDateTime UnixToDateTime(std::int64_t seconds);
std::int64_t DateTimeToUnix(TDateTime value);
// Milliseconds since the epoch <-> TDateTime.
TDateTime MillisecondsToDateTime(std::int64_t ms);
std::int64_t DateTimeToMilliseconds(TDateTime value);

}  // namespace blinket
