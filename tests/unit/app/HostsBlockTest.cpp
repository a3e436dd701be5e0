#include <gtest/gtest.h>

#include "app/HostsBlock.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

// Flattens the rejected entries to one text line each, with line number and reason, so a table row
// can state them as a single string and a mismatch prints readably.
std::string Rejects(const THostsList& list) {
    std::string text;
    for (const THostsRejected& r : list.Rejected)
        text += std::to_string(r.Line) + " " + r.Text + " (" + r.Reason + ")\n";
    return text;
}

TEST(HostsBlock, EachKindOfLine) {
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
        {"||ads.example^\n*.ads.example\nbad..example\n-bad.example\nbad-.example\nhas/slash.example\n"
         "ok_underscore.example\nx.123\n1234\n",
         {"ok_underscore.example"},
         "1 ||ads.example^ (not a host name)\n2 *.ads.example (not a host name)\n3 bad..example (not a host name)\n"
         "4 -bad.example (not a host name)\n5 bad-.example (not a host name)\n6 has/slash.example (not a host name)\n"
         "8 x.123 (not a host name)\n9 1234 (not a host name)\n",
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
    }
}

TEST(HostsBlock, TheExactBlock) {
    // The third line repeats the first, so the header must count two hosts, in the order they
    // first appeared.
    const THostsList list = ParseHostsList("0.0.0.0 ads.example.com\ntracker.example.net\nads.example.com\n");
    EXPECT_EQ("# BEGIN blinket: 2 blocked hosts sent to the browser address 192.0.2.80\n"
              "192.0.2.80 ads.example.com\n"
              "192.0.2.80 tracker.example.net\n"
              "# END blinket\n",
              HostsBlock(list));
    // The block read back gives the same names: it may be fed in again.
    EXPECT_EQ(list.Names, ParseHostsList(HostsBlock(list)).Names);
}

}  // namespace
