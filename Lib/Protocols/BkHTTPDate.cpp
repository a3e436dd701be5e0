/*
 * Converts between TDateTime values and the text of HTTP dates. Reading goes in layers: RawParse
 * eats the date and time from the front of the text, ZoneOffset reads the tail it leaves, and
 * ParseWithZone joins the two and turns a failed read into a raw date of 0. The two public readers
 * add LocalTimeOffset to that and differ in how they treat the 0. Writing does no zone arithmetic.
 */
#include "Lib/Protocols/BkHTTPDate.h"

#include <array>
#include <cstdio>
#include <ctime>

#include "Lib/Protocols/BkHTTPResourceStrings.h"
#include "Lib/System/BkGlobal.h"

namespace blinket {

namespace {

// Starts with Sunday because FormatHTTPDate indexes it with DayOfWeek(value) - 1. The names stay
// English whatever the locale.
constexpr std::array<const char*, 7> DayNames = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<const char*, 12> MonthNames = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                    "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

bool IsDayName(std::string_view text) {
    for (const char* name : DayNames)
        if (SameText(text, name)) return true;
    return false;
}

// 1..12, or 0 for a token that names no month.
int MonthOf(std::string_view token) {
    for (std::size_t i = 0; i < MonthNames.size(); ++i)
        if (SameText(token, MonthNames[i])) return static_cast<int>(i) + 1;
    return 0;
}

// The date and time at the front of s; s keeps the unread tail. Raises
// EConvertError for an impossible date or time.
TDateTime RawParse(std::string& s) {
    s = Trim(s);
    if (s.size() >= 3 && IsDayName(std::string_view(s).substr(0, 3))) {
        // "Sun,06 Nov 1994" has no space after the day name, so one is put in; otherwise the Fetch
        // below would take the day number away with the name.
        if (s.size() >= 4 && s[3] == ',' && (s.size() < 5 || s[4] != ' ')) s = s.substr(0, 4) + " " + s.substr(4);
        Fetch(s, " ");
        s = TrimLeft(s);
    }

    const std::size_t dash = s.find('-');
    const std::size_t space = s.find(' ');
    // A dash counts only before the first space: "06-Nov-94 08:49:37" is split at dashes, while
    // the zone's dash in "6 Nov 1994 08:49:37 -0500" is not taken for a separator.
    const std::string delimiter =
        (dash != std::string::npos && dash >= 1 && space != std::string::npos && dash < space) ? "-" : " ";

    int day = 1, month = 0;
    auto takeDay = [&] {
        day = StrToIntDef(Fetch(s, delimiter), 1);
        s = TrimLeft(s);
    };
    auto takeMonth = [&] {
        month = MonthOf(Fetch(s, delimiter));
        s = TrimLeft(s);
    };
    // Accepts "Nov 6" as well as "6 Nov". If the token in the month's place names no month, month
    // is 0 and EncodeDate raises.
    if (MonthOf(TextBefore(s, delimiter)) != 0) {
        takeMonth();
        takeDay();
    } else {
        takeDay();
        takeMonth();
    }

    std::string token = Fetch(s, " ");
    int year = StrToIntDef(token, 1900);
    // With "08:49:37 1994" left, the token is the time and not a number, so the default 1900 comes
    // back as a marker. The year is then read from the rest, and the time goes back into s for the
    // code below.
    if (year == 1900) {
        // asctime form: the time stands before the year.
        year = StrToIntDef(s, 1900);
        s = token;
    }
    // Two-digit years turn at 80: 79 becomes 2079, 80 becomes 1980 and 94 becomes 1994.
    if (year < 80)
        year += 2000;
    else if (year < 100)
        year += 1900;
    TDateTime result = EncodeDate(year, month, day);

    bool am = false, pm = false;
    if (const std::size_t at = s.find("AM"); at != std::string::npos) {
        am = true;
        s.resize(at);
    }
    if (const std::size_t at = s.find("PM"); at != std::string::npos) {
        pm = true;
        s.resize(at);
    }

    if (s.find(':') != std::string::npos) {
        std::string time = Fetch(s, " ");
        int hour = StrToIntDef(Fetch(time, ":"), 0);
        const int minute = StrToIntDef(Fetch(time, ":"), 0);
        const int second = StrToIntDef(time, 0);
        s = TrimLeft(s);
        // On the 12-hour clock 12 AM is hour 0 and 12 PM stays 12, while 1 PM becomes 13.
        if (am && hour == 12) hour = 0;
        if (pm && hour < 12) hour += 12;
        result += EncodeTime(hour, minute, second, 0);
    }
    s = TrimLeft(s);
    return result;
}

// "+hhmm" or "-hhmm" at the front of the tail, as days; 0 for anything else.
TDateTime ZoneOffset(std::string_view tail) {
    const std::string zone = Trim(tail).substr(0, 5);
    if (zone.size() < 5 || (zone[0] != '+' && zone[0] != '-')) return 0;
    const int hours = StrToIntDef(zone.substr(1, 2), -1);
    const int minutes = StrToIntDef(zone.substr(3, 2), -1);
    TDateTime offset = 0;
    // TryEncodeTime also turns down impossible offsets such as "+0075", which then count as no
    // zone.
    if (hours < 0 || minutes < 0 || !TryEncodeTime(hours, minutes, 0, 0, offset)) return 0;
    return zone[0] == '-' ? -offset : offset;
}

// Raw date with the tail's zone taken out, still in the sender's universal time;
// raw is 0 when the date could not be read.
TDateTime ParseWithZone(std::string_view text, TDateTime& raw) {
    std::string s(text);
    try {
        raw = RawParse(s);
    } catch (const Exception&) {
        raw = 0;
    }
    TDateTime result = raw;
    // A sender at "+0100" is an hour ahead of universal time, so the offset is subtracted: 10:00
    // +0100 becomes 09:00. A tail of "GMT" is too short to be a zone and changes nothing.
    if (s.size() >= 5) result -= ZoneOffset(s);
    return result;
}

}  // namespace

std::string FormatHTTPDate(TDateTime value) {
    const TDateParts d = DecodeDate(value);
    const TTimeParts t = DecodeTime(value);
    char text[64];
    std::snprintf(text, sizeof text, "%s, %.2d %s %.4d %.2d:%.2d:%.2d GMT", DayNames[DayOfWeek(value) - 1],
                  d.Day, MonthNames[d.Month - 1], d.Year, t.Hour, t.Minute, t.Second);
    return text;
}

TDateTime ParseHTTPDate(std::string_view text) {
    if (text.empty()) return 0;
    TDateTime raw = 0;
    return ParseWithZone(text, raw) + LocalTimeOffset();
}

bool TryParseHTTPDate(std::string_view text, TDateTime& value) {
    if (text.empty()) return false;
    TDateTime raw = 0;
    const TDateTime result = ParseWithZone(text, raw);
    // The test is on raw and not on result, because a zone in the tail can make result non-zero
    // even when the date failed.
    if (raw == 0) return false;
    value = result + LocalTimeOffset();
    return true;
}

TDateTime LocalTimeOffset() {
    // The offset is the one in force at the moment of the call, daylight saving included.
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    EBkFailedToRetreiveTimeZoneInfo::RaiseIf(now == static_cast<std::time_t>(-1) || localtime_r(&now, &local) == nullptr,
                                             RSFailedTimeZoneInfo);
    // The bias is whole minutes, as the OS keeps it.
    const long minutes = local.tm_gmtoff / 60;
    // A day has 1440 minutes: a tm_gmtoff of 3600 seconds gives 60 minutes, or 1/24 of a day.
    return static_cast<double>(minutes) / 1440.0;
}

}  // namespace blinket
