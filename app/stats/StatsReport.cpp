/*
 * Gathers the figures of a period from the store and renders them as text or CSV. StatsFigures
 * does all the querying; StatsText and StatsCsv only format its result, with shares taken against
 * Total. Hits are kept by UTC hour while days begin at local midnight, so hours are matched to
 * days by comparing start times.
 */
#include "app/stats/StatsReport.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <string_view>

namespace blinket {

namespace {

// Local midnight daysBack days before the day of now.
std::time_t LocalMidnight(std::time_t now, int daysBack) {
    std::tm local{};
    localtime_r(&now, &local);
    local.tm_hour = 0;
    local.tm_min = 0;
    local.tm_sec = 0;
    // May fall to 0 or below, which mktime carries into the month before: 3 January less 5 days is
    // day -2, or 29 December.
    local.tm_mday -= daysBack;
    // Makes mktime work out summer time for that day; the flag copied from now would be an hour
    // off across a change.
    local.tm_isdst = -1;
    return std::mktime(&local);
}

std::string LocalTimeText(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[64];
    // strftime returns 0 when the result does not fit, which gives an empty string.
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

std::uint64_t Sum(const std::vector<TStatsRow>& rows) {
    std::uint64_t total = 0;
    for (const TStatsRow& row : rows) total += row.Hits;
    return total;
}

// An optional sign, digits, and a fraction of digits.
bool PlainNumber(const std::string& text) {
    // Accepts "-5" and "+1.5", but not "-", ".5", "5." or "1e3".
    std::size_t i = text.empty() || (text[0] != '+' && text[0] != '-') ? 0 : 1;
    const std::size_t start = i;
    while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    if (i == start) return false;
    if (i < text.size() && text[i] == '.') {
        const std::size_t fraction = ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        if (i == fraction) return false;
    }
    return i == text.size();
}

// Names come from requests: one that a spreadsheet would take for a formula
// (=, +, -, @, a tab or a carriage return first) is made text with a leading
// apostrophe inside the quotes; a plain number stays one.
std::string CsvField(const std::string& text) {
    // So "-5" passes unchanged, while "-5+A1" becomes "'-5+A1" in quotes.
    const bool formula = !text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos &&
                         !PlainNumber(text);
    if (!formula && text.find_first_of(",\"\r\n") == std::string::npos) return text;
    std::string quoted = formula ? "\"'" : "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

void AppendTable(std::string& out, const char* title, const std::vector<TStatsRow>& rows, std::uint64_t total,
                 bool sites) {
    out += title;
    out += '\n';
    if (rows.empty()) out += "  (none yet)\n";
    for (const TStatsRow& row : rows) {
        char numbers[64];
        // Only the numbers go through the fixed buffer, as a count has at most 20 digits; the
        // name, of any length, is appended apart.
        std::snprintf(numbers, sizeof numbers, "%10llu %7s  ", static_cast<unsigned long long>(row.Hits),
                      ShareText(row.Hits, total).c_str());
        out += numbers;
        out += sites ? SiteCaption(row.Name) : row.Name;
        out += '\n';
    }
}

}  // namespace

std::string SiteCaption(const std::string& site) { return site.empty() ? "(none)" : site; }

std::string ShareText(std::uint64_t part, std::uint64_t whole) {
    char text[32];
    // 1 of 3 gives "33.3%"; a whole of 0 gives "0.0%" instead of a division by zero.
    std::snprintf(text, sizeof text, "%.1f%%", whole == 0 ? 0.0 : 100.0 * static_cast<double>(part) / static_cast<double>(whole));
    return text;
}

TStatsFigures StatsFigures(TStatsStore& store, std::time_t now, int days, int top) {
    TStatsFigures figures;
    figures.Days = days;
    // The first day counts too: 1 means today's midnight, 7 the midnight six days back.
    figures.Since = LocalMidnight(now, days - 1);
    const std::int64_t current = HourOf(now);
    // Rounds down to a whole hour. Where midnight is 18:30 UTC, the hour from 18:00 is taken in
    // full.
    const std::int64_t from = HourOf(figures.Since);
    for (const TStatsRow& row : store.Sums("kind", from, current + 1)) {
        const int kind = std::stoi(row.Name);
        if (kind == static_cast<int>(THitKind::hkHTTP)) figures.HTTP += row.Hits;
        if (kind == static_cast<int>(THitKind::hkHTTPS)) figures.HTTPS += row.Hits;
        if (kind == static_cast<int>(THitKind::hkHTTPSRefused)) figures.HTTPSRefused += row.Hits;
        // Added whatever the kind, so a number outside the three above still shows in Total.
        figures.Total += row.Hits;
    }
    figures.Hosts = store.Sums("host", from, current + 1, top);
    figures.Sites = store.Sums("site", from, current + 1, top);
    figures.ThisHour = Sum(store.Sums("hour", current, current + 1));

    std::map<std::int64_t, std::uint64_t> hours;
    const std::time_t firstDay = LocalMidnight(now, 29);
    // One query serves both series below, the last 24 hours and the last 30 days, which do not
    // depend on days.
    for (const TStatsRow& row : store.Sums("hour", std::min(HourOf(firstDay), current - 23), current + 1))
        hours[std::stoll(row.Name)] = row.Hits;
    for (std::int64_t hour = current - 23; hour <= current; ++hour) {
        figures.HourStarts.push_back(static_cast<std::time_t>(hour * 3600));
        const auto found = hours.find(hour);
        // An hour without hits has no row; its 0 keeps Hours in step with HourStarts, the current
        // hour last.
        figures.Hours.push_back(found == hours.end() ? 0 : found->second);
    }
    // Each midnight is worked out by itself, oldest first, since a day can last 23 or 25 hours
    // when the clocks change.
    for (int back = 29; back >= 0; --back) figures.DayStarts.push_back(LocalMidnight(now, back));
    figures.DaysHits.assign(figures.DayStarts.size(), 0);
    // An hour that began before midnight goes to the earlier day, even if midnight falls inside
    // it. One that began before the oldest day matches none and is left out.
    for (const auto& [hour, hits] : hours) {
        // The last day that began at or before the hour began.
        for (std::size_t day = figures.DayStarts.size(); day-- > 0;)
            if (figures.DayStarts[day] <= hour * 3600) {
                figures.DaysHits[day] += hits;
                break;
            }
    }
    return figures;
}

std::string StatsText(const TStatsFigures& figures) {
    std::string out = figures.Days == 1 ? "Statistics for today" : "Statistics for the last " + std::to_string(figures.Days) + " days";
    out += " (since " + LocalTimeText(figures.Since, "%Y-%m-%d %H:%M") + "): " + std::to_string(figures.Total) +
           " hits, " + std::to_string(figures.ThisHour) + " this hour\n";
    out += "HTTP " + std::to_string(figures.HTTP) + ", HTTPS " + std::to_string(figures.HTTPS) +
           " (local certificate authority), HTTPS refused " + std::to_string(figures.HTTPSRefused) + "\n";
    AppendTable(out, "Top blocked hosts:", figures.Hosts, figures.Total, false);
    AppendTable(out, "Top referring sites:", figures.Sites, figures.Total, true);
    return out;
}

std::string StatsCsv(const TStatsFigures& figures) {
    std::string out = "table,name,hits,share\n";
    const auto line = [&out, &figures](const char* table, const std::string& name, std::uint64_t hits) {
        std::string share = ShareText(hits, figures.Total);
        // Drops the percent sign, so the column holds bare numbers such as 33.3.
        share.pop_back();
        out += std::string(table) + "," + CsvField(name) + "," + std::to_string(hits) + "," + share + "\n";
    };
    for (const TStatsRow& row : figures.Hosts) line("host", row.Name, row.Hits);
    // The raw name: hits without a referring site have an empty field here, where the text table
    // says "(none)".
    for (const TStatsRow& row : figures.Sites) line("site", row.Name, row.Hits);
    line("total", "", figures.Total);
    line("http", "", figures.HTTP);
    line("https", "", figures.HTTPS);
    line("https-refused", "", figures.HTTPSRefused);
    // Its share is this hour's part of the whole period's hits.
    line("this-hour", "", figures.ThisHour);
    return out;
}

}  // namespace blinket
