#include "platform/ui/BackgroundRunner.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui/Application.h"
#include "tests/support/WaitUntil.h"

namespace blinket {
namespace {

using test::WaitUntil;

// Drains the application's queue on this (the UI) thread until done holds.
bool PumpUntil(TApplication& app, const std::function<bool()>& done) {
    return WaitUntil([&] {
        app.ProcessQueue();
        return done();
    });
}

TEST(BackgroundRunner, WorkRunsOffTheUIThreadInOrderAndEachDoneOnTheUIThread) {
    TApplication app;
    TBackgroundRunner runner;
    const std::thread::id ui = std::this_thread::get_id();
    std::vector<std::string> seen;  // touched by the works one at a time, and by the dones on this thread
    std::mutex lock;
    auto note = [&](const std::string& what) {
        std::lock_guard<std::mutex> guard(lock);
        seen.push_back(what);
    };
    for (int i = 0; i < 3; ++i)
        runner.Run(
            [&, i] {
                EXPECT_NE(std::this_thread::get_id(), ui);
                note("work " + std::to_string(i));
            },
            [&, i](const std::string& error) {
                EXPECT_EQ(std::this_thread::get_id(), ui);
                EXPECT_EQ(error, "");
                note("done " + std::to_string(i));
            });
    EXPECT_TRUE(runner.Busy());
    ASSERT_TRUE(PumpUntil(app, [&] { return !runner.Busy(); }));
    // Each piece's done comes before the next piece starts.
    EXPECT_EQ(seen, (std::vector<std::string>{"work 0", "done 0", "work 1", "done 1", "work 2", "done 2"}));
}

TEST(BackgroundRunner, AnErrorReachesTheDoneAndTheNextPieceStillRuns) {
    TApplication app;
    TBackgroundRunner runner;
    std::string first = "not told", second = "not told";
    runner.Run([] { throw std::runtime_error("the disk is full"); }, [&](const std::string& e) { first = e; });
    runner.Run([] { throw 42; }, [&](const std::string& e) { second = e; });
    bool third = false;
    runner.Run([] {}, [&](const std::string& e) { third = e.empty(); });
    ASSERT_TRUE(PumpUntil(app, [&] { return !runner.Busy(); }));
    EXPECT_EQ(first, "the disk is full");
    EXPECT_EQ(second, "it failed without a reason");
    EXPECT_TRUE(third);
}

TEST(BackgroundRunner, GoingAwayWaitsForTheWorkAndDropsItsDone) {
    TApplication app;
    std::atomic<bool> release{false}, finished{false};
    bool doneRan = false;
    std::thread releaser;
    {
        TBackgroundRunner runner;
        runner.Run(
            [&] {
                while (!release.load()) std::this_thread::yield();
                finished = true;
            },
            [&](const std::string&) { doneRan = true; });
        // Lets the work end only once the runner is on its way out.
        releaser = std::thread([&] {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            release = true;
        });
    }
    releaser.join();
    // The destructor returned only after the work had ended.
    EXPECT_TRUE(finished.load());
    app.ProcessQueue();
    EXPECT_FALSE(doneRan);
}

}  // namespace
}  // namespace blinket
