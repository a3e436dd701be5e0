// What blocking remembers in the config folder, as text and as a file.
#include <gtest/gtest.h>

#include "app/blocking/BlockingState.h"
#include "app/hosts/EBlocklist.h"
#include "tests/support/TempFolder.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

// Parsing is strict about known names and lenient about unknown ones. The parser returns an
// optional, so comparing it with a state also fails when the text is refused.
TEST(BlockingState, RoundTripAndBadFiles) {
    TBlockingState state;
    state.Sources.push_back({"easyprivacy", 42000, 3, 12, "2026-12-15 21:30 UTC", "", ""});
    // The two sources leave different fields empty, and this one holds quotes, commas and colons,
    // so the round trip covers both.
    state.Sources.push_back({"https://lists.example/hosts.txt", 0, 12, 0, "", "\"abc\"", "Tue, 15 Dec 2026 20:00:00 GMT"});
    state.Allowed = {"ok.example", "shop.example"};
    state.Blocked = {"ads.example", "track.example.net"};
    const std::string digest(64, 'a');
    state.Written = {TBlockRoute::System, digest, 90531, 1204};
    state.Built = std::string(64, '0');
    std::string problem;
    EXPECT_EQ(state, ParseBlockingState(BlockingStateText(state), problem));
    // The same state goes round again because the route is stored as text, and each value needs
    // its own spelling.
    state.Written.Route = TBlockRoute::Hosts;
    EXPECT_EQ(state, ParseBlockingState(BlockingStateText(state), problem));
    // Unknown names are a newer version's, "hosts=" an older one's (its counts come back at the next read).
    EXPECT_EQ(TBlockingState(), ParseBlockingState("# nothing yet\n\nfuture=1\n", problem));
    TBlockingState old;
    old.Sources.push_back({"easylist", 0, 0, 0, "2026-01-01 00:00 UTC", "", ""});
    // The 44000 is not taken over: all three counts stay 0, while the date is.
    EXPECT_EQ(old, ParseBlockingState("source=easylist\nhosts=44000\nread=2026-01-01 00:00 UTC\n", problem));
    // A count line belongs to the source= line above it, so "domains=3" alone is refused.
    for (const char* bad : {"domains=3\n", "source=a\nnames=x\n", "source=a\ndomains=-1\n", "source=a\nexceptions=\n",
                            "no equals\n", "=x\n", "route=dns\n", "written=abc\n", "built=" /* short */ "00\n",
                            "blocked-domains=many\n", "block=not a name\n", "block=Ads.example\n",
                            "block=localhost\n", "block=x.localhost\n"})
        EXPECT_FALSE(ParseBlockingState(bad, problem).has_value()) << bad;

    TempFolder folder;
    // A missing file is an empty state, while a malformed one throws.
    EXPECT_EQ(TBlockingState(), ReadBlockingState(folder.Path + "/missing.conf"));
    WriteBlockingState(folder.Path + "/sub/blocking.conf", state);
    EXPECT_EQ(state, ReadBlockingState(folder.Path + "/sub/blocking.conf"));
    EXPECT_THROW(ReadBlockingState(folder.File("bad.conf", "allow\n")), EBlocklist);
}

}  // namespace
