// What blocking remembers in the config folder, as text and as a file.
#include <gtest/gtest.h>

#include "app/blocking/BlockingState.h"
#include "app/hosts/EBlocklist.h"
#include "tests/support/TempFolder.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

TEST(BlockingState, RoundTripAndBadFiles) {
    TBlockingState state;
    state.Sources.push_back({"easyprivacy", 42000, "2026-12-15 21:30 UTC", "", ""});
    state.Sources.push_back({"https://lists.example/hosts.txt", 12, "", "\"abc\"", "Tue, 15 Dec 2026 20:00:00 GMT"});
    state.Allowed = {"ok.example", "shop.example"};
    std::string problem;
    EXPECT_EQ(state, ParseBlockingState(BlockingStateText(state), problem));
    EXPECT_EQ(TBlockingState(), ParseBlockingState("# nothing yet\n\nfuture=1\n", problem));
    for (const char* bad : {"hosts=3\n", "source=a\nhosts=x\n", "source=a\nhosts=-1\n", "no equals\n", "=x\n"})
        EXPECT_FALSE(ParseBlockingState(bad, problem).has_value()) << bad;

    TempFolder folder;
    EXPECT_EQ(TBlockingState(), ReadBlockingState(folder.Path + "/missing.conf"));
    WriteBlockingState(folder.Path + "/sub/blocking.conf", state);
    EXPECT_EQ(state, ReadBlockingState(folder.Path + "/sub/blocking.conf"));
    EXPECT_THROW(ReadBlockingState(folder.File("bad.conf", "allow\n")), EBlocklist);
}

}  // namespace
