// The blocklist parser: every kind of line, adblock rules, the block made
// from a list, and the counts of the EasyPrivacy list Debian ships.
#include <gtest/gtest.h>

#include <cstdio>
#include <regex>
#include <set>
#include <sstream>

#include "app/blocking/BlocklistParser.h"
#include "app/hosts/HostName.h"
#include "app/blocking/BlockSources.h"
#include "app/hosts/BoundedRead.h"
#include "Lib/System/BkGlobal.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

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
        EXPECT_EQ(c.names, list.Names) << c.input;
        EXPECT_EQ(c.rejects, Rejects(list)) << c.input;
        EXPECT_EQ(c.duplicates, list.Duplicates) << c.input;
        EXPECT_EQ(0, list.Skipped) << c.input;
    }
}

// Rules as EasyList and EasyPrivacy write them: only whole-host rules become
// names, exceptions are kept apart, everything else is counted as skipped.
TEST(BlocklistParser, AdblockRules) {
    const struct {
        std::string input;
        V names;
        V exceptions;
        int skipped;
        const char* rejects;
    } cases[] = {
        {"[Adblock Plus 2.0]\n! Title: EasyPrivacy\n||ads.example^\n||Tracker.Example.NET^$third-party\n"
         "||pixel.example^$image,domain=news.example|blog.example\n",
         {"ads.example", "tracker.example.net", "pixel.example"}, {}, 0, ""},
        {"||ads.example^\n@@||cdn.ads.example^$script,domain=shop.example\n@@||ok.example^\n",
         {"ads.example"}, {"cdn.ads.example", "ok.example"}, 0, ""},
        // paths, wildcards, anchors, regexes, prefix rules, cosmetic rules
        {"||ads.example/banner^\n||ads.example^*/pixel\n||*.ads.example^\n|https://ads.example/\n"
         "/banner[0-9]+/\n||ads.example\n||ads.example^|\nexample.org##.ad-box\nexample.org#@#.ad\n"
         "example.org#?#div:has(> .ad)\n##.sponsored\n@@||ok.example/path^\n&ad_type=\n",
         {}, {}, 13, ""},
        // in an adblock list a bare word is a piece of an address, not a host
        {"||ads.example^\n_chartbeat.js\n-ad-banner.\nanalytics.example\n0.0.0.0 hosts.example\n",
         {"ads.example", "hosts.example"}, {}, 3, ""},
        {"||ads..example^\n||10.0.0.1^\n@@||-bad.example^\n",
         {}, {}, 0,
         "1 ads..example (not a host name)\n2 10.0.0.1 (an address, not a host name)\n"
         "3 -bad.example (not a host name)\n"},
        // a plain hosts list with a stray rule stays a hosts list
        {"0.0.0.0 a.example\nb.example\n*.c.example\nd.example/path\n", {"a.example", "b.example"}, {}, 2, ""},
    };
    for (const auto& c : cases) {
        const THostsList list = ParseHostsList(c.input);
        EXPECT_EQ(c.names, list.Names) << c.input;
        EXPECT_EQ(c.exceptions, list.Exceptions) << c.input;
        EXPECT_EQ(c.skipped, list.Skipped) << c.input;
        EXPECT_EQ(c.rejects, Rejects(list)) << c.input;
    }
    // The printed block leaves the exceptions out.
    EXPECT_EQ("# BEGIN blinket: 1 blocked hosts sent to the browser address 192.0.2.80\n192.0.2.80 b.example\n"
              "# END blinket\n",
              HostsBlock(ParseHostsList("||ok.example^\n||b.example^\n@@||ok.example^\n")));
}

TEST(BlocklistParser, TheExactBlock) {
    const THostsList list = ParseHostsList("0.0.0.0 ads.example.com\ntracker.example.net\nads.example.com\n");
    EXPECT_EQ("# BEGIN blinket: 2 blocked hosts sent to the browser address 192.0.2.80\n"
              "192.0.2.80 ads.example.com\n"
              "192.0.2.80 tracker.example.net\n"
              "# END blinket\n",
              HostsBlock(list));
    // The block read back gives the same names: it may be fed in again.
    EXPECT_EQ(list.Names, ParseHostsList(HostsBlock(list)).Names);
}

// The list Debian's uBlock Origin package ships: every "||name^" rule with a
// plain name becomes a host (the oracle is a regular expression over the
// lines), the rest is counted.
TEST(BlocklistParser, EasyPrivacyAsDebianShipsIt) {
    const std::vector<TOfferedList> lists = OfferedLists();
    std::string path;
    for (const TOfferedList& list : lists)
        if (list.Name == "easyprivacy") path = list.Path;
    if (path.empty()) GTEST_SKIP() << "webext-ublock-origin-firefox is not installed";
    const std::string text = ReadListFile(path);
    const THostsList list = ParseHostsList(text);

    const std::regex domainRule(R"(^\|\|([a-z0-9_.-]+)\^(\$.*)?$)", std::regex::icase);
    std::set<std::string> hosts;
    std::size_t rules = 0;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '!' || line[0] == '[') continue;
        ++rules;
        std::smatch m;
        std::string name;
        if (std::regex_match(line, m, domainRule) && IsHostName(name = LowerCase(m[1].str()))) hosts.insert(name);
    }
    EXPECT_GT(hosts.size(), 30000u);
    EXPECT_EQ(hosts.size(), list.Names.size());
    EXPECT_EQ(hosts, std::set<std::string>(list.Names.begin(), list.Names.end()));
    EXPECT_EQ(rules, list.Names.size() + static_cast<std::size_t>(list.Duplicates) + list.Exceptions.size() +
                         static_cast<std::size_t>(list.Skipped) + list.Rejected.size())
        << "every rule is taken, an exception, skipped or rejected";
    std::printf("easyprivacy: %zu hosts, %zu exceptions, %d rules skipped, %zu rejected, %d duplicates\n",
                list.Names.size(), list.Exceptions.size(), list.Skipped, list.Rejected.size(), list.Duplicates);
}

}  // namespace
