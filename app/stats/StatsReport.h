// The figures of the statistics over a span of local days (today, 7 or 30
// days): totals by kind, top hosts and referring sites, hits per hour of the
// last 24 hours and per day of the last 30, and their text and CSV forms
// (the headless "stats" command and "blinket stats"). Any thread.
#pragma once

#include <cstdint>
#include <ctime>
#include <string>
#include <vector>

#include "app/stats/StatsStore.h"

namespace blinket {

// Value type.
struct TStatsFigures {
    int Days = 1;
    // Start of the span: local midnight Days-1 days before today.
    std::time_t Since = 0;
    std::uint64_t Total = 0;
    std::uint64_t HTTP = 0;
    // HTTPS answered with the local certificate authority, and refused by name.
    std::uint64_t HTTPS = 0;
    std::uint64_t HTTPSRefused = 0;
    // The current clock hour.
    std::uint64_t ThisHour = 0;
    // Most hits first; at most the asked number. A site "" is "no referrer".
    std::vector<TStatsRow> Hosts;
    std::vector<TStatsRow> Sites;
    // Oldest first: 24 hours ending with the current one (HourStarts are their
    // Unix times), and 30 local days ending with today (DayStarts).
    std::vector<std::uint64_t> Hours;
    std::vector<std::time_t> HourStarts;
    std::vector<std::uint64_t> DaysHits;
    std::vector<std::time_t> DayStarts;
};

// The figures at now over days local days (1: today), top rows per table
// (negative: all).
TStatsFigures StatsFigures(TStatsStore& store, std::time_t now, int days, int top);

// How a referring site is shown: "(none)" for no referrer.
std::string SiteCaption(const std::string& site);
// The share of part in whole as "12.5%" ("0.0%" of nothing).
std::string ShareText(std::uint64_t part, std::uint64_t whole);

// The figures as lines of text: a summary line, then the tables.
std::string StatsText(const TStatsFigures& figures);
// The figures as CSV: "table,name,hits,share" then one line per row of the
// host and site tables, then the totals ("total", "http", "https",
// "https-refused", "this-hour"). A name a spreadsheet would run as a formula
// is written as text ("'=…", quoted).
std::string StatsCsv(const TStatsFigures& figures);

}  // namespace blinket
