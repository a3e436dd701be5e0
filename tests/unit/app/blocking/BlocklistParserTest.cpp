// The blocklist parser: every kind of line, the meaning of adblock rules and
// of their options, and the counts of the lists Debian ships.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "Lib/System/BkGlobal.h"
#include "app/blocking/BlockSources.h"
#include "app/blocking/BlocklistParser.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

V NamesOf(const std::vector<TListName>& names) {
    V plain;
    for (const TListName& name : names) plain.push_back(name.Name);
    return plain;
}

std::string Rejects(const THostsList& list) {
    std::string text;
    for (const THostsRejected& r : list.Rejected)
        text += std::to_string(r.Line) + " " + r.Text + " (" + r.Reason + ")\n";
    return text;
}

TEST(BlocklistParser, EachKindOfLine) {
    const struct {
        std::string input;
        V names;
        const char* rejects;
        int duplicates;
    } cases[] = {
        {"0.0.0.0 ads.example.com\n", {"ads.example.com"}, "", 0},
        {"127.0.0.1\tads.example.com  tracker.example.net\n", {"ads.example.com", "tracker.example.net"}, "", 0},
        {"::1 a.example\n:: b.example\n192.0.2.80 c.example\n", {"a.example", "b.example", "c.example"}, "", 0},
        {"ads.example.com\r\nTracker.Example.NET.\n", {"ads.example.com", "tracker.example.net"}, "", 0},
        {"# a comment\n\n   \n\t\nads.example.com # trailing\n#0.0.0.0 off.example\n", {"ads.example.com"}, "", 0},
        // the header of a typical hosts-format blocklist
        {"127.0.0.1 localhost\n127.0.0.1 localhost.localdomain\n255.255.255.255 broadcasthost\n"
         "::1 localhost ip6-localhost ip6-loopback\nfe80::1%lo0 localhost\n0.0.0.0 0.0.0.0\n",
         {},
         "3 255.255.255.255 (keeps its own address)\n5 fe80::1%lo0 (keeps its own address)\n"
         "6 0.0.0.0 (an address, not a host name)\n",
         0},
        // the system's own names in a list: left out like the header's
        {"0.0.0.0 localhost6 localhost4.localdomain4 foo.localhost ads.example\n", {"ads.example"}, "", 0},
        {"192.168.1.1 router.home\n10.0.0.1\n", {}, "1 192.168.1.1 (keeps its own address)\n2 10.0.0.1 (keeps its own address)\n", 0},
        {"a.example\n0.0.0.0 a.example b.example\nA.EXAMPLE.\n", {"a.example", "b.example"}, "", 2},
        {"bad..example\n-bad.example\nbad-.example\nok_underscore.example\nx.123\n1234\nbad\x1b[0m.example\n",
         {"ok_underscore.example"},
         "1 bad..example (not a host name)\n2 -bad.example (not a host name)\n3 bad-.example (not a host name)\n"
         "5 x.123 (not a host name)\n6 1234 (not a host name)\n7 bad\x1b[0m.example (not a host name)\n",
         0},
        {std::string(63, 'a') + ".example\n", {std::string(63, 'a') + ".example"}, "", 0},
        {std::string(64, 'a') + ".example\n", {}, "1 " "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.example (not a host name)\n", 0},
        {"", {}, "", 0},
    };
    for (const auto& c : cases) {
        const THostsList list = ParseHostsList(c.input);
        EXPECT_EQ(c.names, NamesOf(list.Names)) << c.input;
        EXPECT_TRUE(list.Domains.empty()) << c.input;
        EXPECT_EQ(c.rejects, Rejects(list)) << c.input;
        EXPECT_EQ(c.duplicates, list.Duplicates) << c.input;
        EXPECT_EQ(0, list.Skipped.Total()) << c.input;
    }
    // Each name keeps the line that gave it.
    EXPECT_EQ((std::vector<TListName>{{"a.example", 2}, {"b.example", 2}, {"c.example", 4}}),
              ParseHostsList("# hosts\n0.0.0.0 a.example b.example\n\nc.example\n").Names);
}

TEST(BlocklistParser, TheMachinesOwnNameIsLeftOut) {
    char machine[256] = {};
    ASSERT_EQ(0, ::gethostname(machine, sizeof machine - 1));
    EXPECT_EQ(V{"ads.example"}, NamesOf(ParseHostsList("0.0.0.0 " + LowerCase(machine) + " ads.example\n").Names));
    // and so is a domain rule over it: its own, each of its parents
    const std::string host = LowerCase(machine);
    std::string rules = "||" + host + "^\n||ads.example^\n";
    for (std::size_t dot = host.find('.'); dot != std::string::npos; dot = host.find('.', dot + 1))
        rules += "||" + host.substr(dot + 1) + "^\n";
    EXPECT_EQ(V{"ads.example"}, NamesOf(ParseHostsList(rules).Domains)) << rules;
}

// Rules as EasyList and EasyPrivacy write them: a domain rule without
// limiting options blocks its name and everything under it, an exception
// takes one out, every other rule is skipped and counted by its kind.
TEST(BlocklistParser, AdblockRules) {
    const struct {
        std::string input;
        V domains;
        V names;
        V exceptions;
        TSkippedRules skipped;  // site, type, cosmetic, other
        const char* rejects;
    } cases[] = {
        {"[Adblock Plus 2.0]\n! Title: EasyPrivacy\n||ads.example^\n||Tracker.Example.NET^$third-party\n",
         {"ads.example", "tracker.example.net"}, {}, {}, {}, ""},
        // hosts lines in an adblock list block the exact name
        {"||ads.example^\n0.0.0.0 hosts.example\n", {"ads.example"}, {"hosts.example"}, {}, {}, ""},
        {"||ads.example^\n@@||cdn.ads.example^$script,domain=shop.example\n@@||ok.example^\n"
         "@@||fine.example^$document\n",
         {"ads.example"}, {}, {"ok.example", "fine.example"}, {1, 0, 0, 0}, ""},
        // paths, wildcards, anchors, regexes, prefix rules
        {"||ads.example/banner^\n||ads.example^*/pixel\n||*.ads.example^\n|https://ads.example/\n"
         "/banner[0-9]+/\n||ads.example\n||ads.example^|\n@@||ok.example/path^\n&ad_type=\n",
         {}, {}, {}, {0, 0, 0, 9}, ""},
        {"[Adblock Plus 2.0]\nexample.org##.ad-box\nexample.org#@#.ad\nexample.org#?#div:has(> .ad)\n##.sponsored\n"
         "example.org##+js(noeval)\n",
         {}, {}, {}, {0, 0, 5, 0}, ""},
        // in an adblock list a bare word is a piece of an address, not a host
        {"||ads.example^\n_chartbeat.js\n-ad-banner.\nanalytics.example\n", {"ads.example"}, {}, {}, {0, 0, 0, 3}, ""},
        {"||ads..example^\n||10.0.0.1^\n@@||-bad.example^\n", {}, {}, {}, {},
         "1 ads..example (not a host name)\n2 10.0.0.1 (an address, not a host name)\n"
         "3 -bad.example (not a host name)\n"},
        // a plain hosts list with a stray rule stays a hosts list
        {"0.0.0.0 a.example\nb.example\n*.c.example\nd.example/path\n", {}, {"a.example", "b.example"}, {},
         {0, 0, 0, 2}, ""},
        // a domain over one of the system's own names is left out like that name; a name
        // below or beside it, an exact name or an exception of it, is not over one
        {"||localdomain^\n||LocalDomain6.^\n||localhost^\n||ads.localdomain^\n0.0.0.0 localdomain\n"
         "@@||localdomain4^\n||localdomain.example^\n",
         {"ads.localdomain", "localdomain.example"}, {"localdomain"}, {"localdomain4"}, {}, ""},
        // the same name as a domain and as an exact name is both; given again, a duplicate
        {"||a.example^\n0.0.0.0 a.example\n||a.example^$third-party\n@@||a.example^\n@@||a.example^\n",
         {"a.example"}, {"a.example"}, {"a.example"}, {}, ""},
    };
    for (const auto& c : cases) {
        const THostsList list = ParseHostsList(c.input);
        EXPECT_EQ(c.domains, NamesOf(list.Domains)) << c.input;
        EXPECT_EQ(c.names, NamesOf(list.Names)) << c.input;
        EXPECT_EQ(c.exceptions, NamesOf(list.Exceptions)) << c.input;
        EXPECT_EQ(c.skipped, list.Skipped) << c.input;
        EXPECT_EQ(c.rejects, Rejects(list)) << c.input;
    }
    EXPECT_EQ(2, ParseHostsList("||a.example^\n||a.example^$third-party\n@@||a.example^\n@@||a.example^\n").Duplicates);
}

// Every option a domain rule (or its exception) may carry: those that limit
// neither sites nor request types keep it host-wide, any other makes it
// limited and skipped, never a block of the whole host. "popup" rules were
// once taken as blocks of the whole host (EasyList has thousands of them).
TEST(BlocklistParser, WhatEachOptionMakesOfADomainRule) {
    enum Kind { Domain, Site, Type, Cosmetic, Other };
    const struct {
        const char* options;
        Kind kind;
    } cases[] = {
        {"", Domain},
        {"$third-party", Domain}, {"$3p", Domain}, {"$important", Domain}, {"$all", Domain},
        {"$document", Domain}, {"$doc", Domain}, {"$third-party,important", Domain}, {"$THIRD-PARTY", Domain},
        {"$domain=news.example", Site}, {"$domain=a.example|~b.example", Site}, {"$~third-party", Site},
        {"$first-party", Site}, {"$1p", Site}, {"$strict1p", Site}, {"$denyallow=x.example", Site},
        {"$from=a.example", Site}, {"$third-party,domain=a.example", Site},
        {"$popup", Type}, {"$popup,third-party", Type}, {"$script", Type}, {"$image", Type},
        {"$~image", Type}, {"$xmlhttprequest", Type}, {"$xhr", Type}, {"$subdocument", Type}, {"$ping", Type},
        {"$websocket", Type}, {"$media", Type}, {"$font", Type}, {"$stylesheet", Type}, {"$~document", Type},
        {"$popunder", Type}, {"$method=post", Type},
        // a limit on sites outweighs one on types
        {"$script,domain=a.example", Site}, {"$popup,domain=a.example", Site},
        {"$generichide", Cosmetic}, {"$elemhide", Cosmetic}, {"$specifichide", Cosmetic},
        {"$redirect=noop.js", Other}, {"$csp=script-src 'none'", Other}, {"$removeparam=utm", Other},
        {"$badfilter", Other}, {"$frobnicate", Other}, {"$", Other}, {"$third-party,,important", Other},
        {"$third-party,redirect=noop.js", Other}, {"$script,redirect=noop.js", Type},
    };
    for (const auto& c : cases) {
        for (const char* prefix : {"||", "@@||"}) {
            const std::string rule = prefix + std::string("ads.example^") + c.options;
            const THostsList list = ParseHostsList(rule + "\n");
            const bool exception = prefix[0] == '@';
            const std::size_t taken = exception ? list.Exceptions.size() : list.Domains.size();
            EXPECT_EQ(c.kind == Domain ? 1u : 0u, taken) << rule;
            EXPECT_TRUE((exception ? list.Domains : list.Exceptions).empty()) << rule;
            EXPECT_TRUE(list.Names.empty()) << rule;
            const TSkippedRules want{c.kind == Site, c.kind == Type, c.kind == Cosmetic, c.kind == Other};
            EXPECT_EQ(want, list.Skipped) << rule;
        }
    }
}

// Past the cap the parser stops: it holds no more than the cap, and says at
// which line it stopped. Domains and names share the cap, exceptions have
// their own; duplicates and names left out pass nothing. Of the names left
// out it keeps a bounded number.
TEST(BlocklistParser, ReadingStopsAtTheFirstNamePastTheCap) {
    const std::string text = "||a.example^\n0.0.0.0 b.example c.example\n||a.example^\nlocalhost\n@@||x.example^\n"
                             "@@||y.example^\n||d.example^\n" + std::string(1000, '\n') + "||e.example^\n";
    const struct {
        std::size_t cap;
        V domains, names, exceptions;
        int pastAt;
    } cases[] = {
        {1, {"a.example"}, {}, {}, 2},
        {2, {"a.example"}, {"b.example"}, {}, 2},
        {3, {"a.example"}, {"b.example", "c.example"}, {"x.example", "y.example"}, 7},
        {4, {"a.example", "d.example"}, {"b.example", "c.example"}, {"x.example", "y.example"}, 1008},
        {5, {"a.example", "d.example", "e.example"}, {"b.example", "c.example"}, {"x.example", "y.example"}, 0},
    };
    for (const auto& c : cases) {
        const THostsList list = ParseHostsList(text, c.cap);
        EXPECT_EQ(c.domains, NamesOf(list.Domains)) << c.cap;
        EXPECT_EQ(c.names, NamesOf(list.Names)) << c.cap;
        EXPECT_EQ(c.exceptions, NamesOf(list.Exceptions)) << c.cap;
        EXPECT_EQ(c.pastAt, list.PastCapAt) << c.cap;
        EXPECT_FALSE(list.PastCapExceptions) << c.cap;
    }
    // The exceptions past theirs.
    const THostsList exceptions = ParseHostsList("@@||x.example^\n@@||y.example^\n||a.example^\n", 1);
    EXPECT_EQ(V{"x.example"}, NamesOf(exceptions.Exceptions));
    EXPECT_TRUE(exceptions.Domains.empty());
    EXPECT_EQ(2, exceptions.PastCapAt);
    EXPECT_TRUE(exceptions.PastCapExceptions);
    // A list of many times the cap holds the cap.
    std::string many;
    for (int i = 0; i < 100000; ++i) many += "n" + std::to_string(i) + ".example\n";
    const THostsList bounded = ParseHostsList(many, 1000);
    EXPECT_EQ(1000u, bounded.Names.size());
    EXPECT_EQ(1001, bounded.PastCapAt);
    EXPECT_EQ(100000u, ParseHostsList(many).Names.size());
    // Names left out are kept up to a bound and counted beyond it.
    std::string bad;
    for (int i = 0; i < 5000; ++i) bad += "bad..n" + std::to_string(i) + "\n";
    const THostsList rejected = ParseHostsList(bad + "ok.example\n");
    EXPECT_EQ(kKeptRejects, rejected.Rejected.size());
    EXPECT_EQ(5000, rejected.RejectedCount);
    EXPECT_EQ("bad..n999", rejected.Rejected.back().Text);
    EXPECT_EQ(V{"ok.example"}, NamesOf(rejected.Names));
}

// The lists Debian's uBlock Origin package ships: every "||name^" rule with
// a plain name and only options that limit nothing becomes a domain, every
// such "@@" rule an exception (the oracle is a regular expression over the
// lines), and every rule is accounted for.
TEST(BlocklistParser, TheListsAsDebianShipsThem) {
    const std::vector<TOfferedList> lists = OfferedLists();
    if (lists.empty()) GTEST_SKIP() << "webext-ublock-origin-firefox is not installed";
    const std::regex domainRule(R"(^(@@)?\|\|([a-z0-9_.-]+)\^(\$(.*))?$)", std::regex::icase);
    const std::set<std::string> neutral = {"third-party", "3p", "important", "all", "document", "doc"};
    for (const TOfferedList& offered : lists) {
        const std::string text = ReadListFile(offered.Path);
        const THostsList list = ParseHostsList(text);
        std::set<std::string> domains, exceptions;
        std::size_t rules = 0;
        std::istringstream lines(text);
        for (std::string line; std::getline(lines, line);) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty() || line[0] == '!' || line[0] == '[') continue;
            ++rules;
            std::smatch m;
            std::string name;
            if (!std::regex_match(line, m, domainRule) || !IsHostName(name = LowerCase(m[2].str()))) continue;
            bool limited = false;
            std::istringstream options(LowerCase(m[4].str()));
            for (std::string option; std::getline(options, option, ',');) limited = limited || !neutral.count(option);
            if (m[3].matched && m[4].length() == 0) limited = true;
            if (!limited) (m[1].matched ? exceptions : domains).insert(name);
        }
        EXPECT_GT(domains.size(), 30000u) << offered.Name;
        const V blocked = NamesOf(list.Domains), taken = NamesOf(list.Exceptions);
        EXPECT_EQ(domains, std::set<std::string>(blocked.begin(), blocked.end())) << offered.Name;
        EXPECT_EQ(exceptions, std::set<std::string>(taken.begin(), taken.end())) << offered.Name;
        EXPECT_EQ(rules, list.Domains.size() + list.Names.size() + list.Exceptions.size() +
                             static_cast<std::size_t>(list.Duplicates) +
                             static_cast<std::size_t>(list.Skipped.Total()) + static_cast<std::size_t>(list.RejectedCount))
            << offered.Name << ": every rule is taken, skipped or rejected";
        std::printf("%s: %zu domains, %zu names, %zu exceptions, %d duplicates, %zu rejected; skipped: "
                    "%d site-limited, %d type-limited, %d cosmetic, %d other\n",
                    offered.Name.c_str(), list.Domains.size(), list.Names.size(), list.Exceptions.size(),
                    list.Duplicates, static_cast<std::size_t>(list.RejectedCount), list.Skipped.SiteLimited, list.Skipped.TypeLimited,
                    list.Skipped.Cosmetic, list.Skipped.Other);
    }
}

}  // namespace
