/*
 * Runs a thread scheduler through its whole cycle: obtaining a yarn with a paused worker, giving
 * it a task, and ending it before, during or after its run. LoggedTask counts its steps in a
 * shared TaskLog, so the results can still be read after the worker has destroyed the task and
 * itself. Work on other threads is awaited by polling those counters with WaitUntil. Where a test
 * touches a running worker directly, it holds LiveYarns so that the worker cannot disappear.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/ThreadCache.h"
#include "server/BkSchedulerOfThreadDefault.h"
#include "server/BkTask.h"
#include "server/BkThreadWithTask.h"
#include "server/BkYarnOfThread.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using namespace std::chrono_literals;
using blinket::test::WaitUntil;

namespace {

// What a task went through; outlives the task.
struct TaskLog {
    // The fields are atomic because the worker changes them while the test thread polls them.
    std::atomic<int> Started{0};
    std::atomic<int> Runs{0};
    std::atomic<int> Ended{0};
    std::atomic<int> Freed{0};
    std::atomic<bool> Release{false};  // lets a blocking RunTask return
};

// RunTask: Steps times true then false (0: true until stopped); Blocks: the
// first RunTask waits for Release.
class LoggedTask : public TBkTask {
public:
    LoggedTask(TBkYarn* yarn, std::shared_ptr<TaskLog> log, int steps, bool blocks = false)
        : TBkTask(yarn), FLog(std::move(log)), FSteps(steps), FBlocks(blocks) {}
    ~LoggedTask() override { ++FLog->Freed; }
    void TaskStarting() override { ++FLog->Started; }
    void TaskEnded() override { ++FLog->Ended; }
    bool RunTask() override {
        const int n = ++FLog->Runs;
        // Only the first run blocks. Once released, the task goes on like any other and can see a
        // stop request between runs.
        if (FBlocks && n == 1)
            while (!FLog->Release) std::this_thread::sleep_for(1ms);
        // An endless task pauses briefly in each run so that it does not keep a processor busy
        // while the test waits.
        if (FSteps == 0) std::this_thread::sleep_for(1ms);
        // With 3 steps, runs 1 and 2 return true and run 3 returns false, so RunTask is called
        // three times in all.
        return FSteps == 0 || n < FSteps;
    }

private:
    std::shared_ptr<TaskLog> FLog;
    int FSteps;
    bool FBlocks;
};

// The cast is unchecked, so the yarn must come from a thread scheduler and still be live.
TBkThreadWithTask* ThreadOf(TBkYarn* yarn) { return static_cast<TBkYarnOfThread*>(yarn)->WorkerThread; }

}  // namespace

TEST(Scheduler, ObtainedYarnIsAPausedSelfFreeingWorkerWithoutAnOSThread) {
    TBkSchedulerOfThreadDefault scheduler;
    // The cache is shared by the whole process and earlier tests may have used it, so only the
    // difference from this count means anything.
    const auto created = TThreadCache::Instance().ThreadsCreated();
    TBkYarn* yarn = scheduler.ObtainYarn();
    TBkThreadWithTask* thread = ThreadOf(yarn);
    EXPECT_TRUE(scheduler.LiveYarns().Contains(yarn));
    EXPECT_EQ(thread->OwnedYarn(), yarn);
    EXPECT_TRUE(thread->FreeOnTerminate());
    EXPECT_TRUE(thread->IsStopped());
    EXPECT_FALSE(thread->Started());
    EXPECT_EQ(TThreadCache::Instance().ThreadsCreated(), created);
    scheduler.EndYarn(yarn);
    EXPECT_TRUE(scheduler.LiveYarns().HasFewerThan(1));
}

TEST(Scheduler, MaxThreadsAllowsOneMoreThanItsValue) {
    struct Case {
        std::int32_t MaxThreads;
        int Allowed;
    };
    // A limit of 2 admits 3 workers and a limit of 1 admits 2. Zero means no limit, for which 40
    // workers serve as a sample.
    for (const Case c : {Case{2, 3}, Case{1, 2}, Case{0, 40}}) {
        SCOPED_TRACE(c.MaxThreads);
        TBkSchedulerOfThreadDefault scheduler;
        scheduler.MaxThreads = c.MaxThreads;
        for (int i = 0; i < c.Allowed; ++i) ASSERT_NO_THROW(scheduler.ObtainYarn());
        if (c.MaxThreads != 0) {
            try {
                scheduler.ObtainYarn();
                ADD_FAILURE() << "no exception";
            } catch (const EBkSchedulerMaxThreadsExceeded& e) {
                EXPECT_EQ(e.Message, "The maximum number of threads for this scheduler is exceeded.");
            }
        }
        // The refused call must not leave a yarn behind, so the count equals the successful calls
        // alone.
        EXPECT_EQ(scheduler.LiveYarns().Count(), static_cast<std::size_t>(c.Allowed));
    }  // the destructor ends the paused workers
}

TEST(Scheduler, WorkerGetsTheSchedulersPriority) {
    TBkSchedulerOfThreadDefault scheduler;
    // Set before ObtainYarn, because the worker is created and given its priority there.
    scheduler.ThreadPriority = TThreadPriority::tpLower;
    TBkYarn* yarn = scheduler.ObtainYarn();
    EXPECT_EQ(ThreadOf(yarn)->Priority(), TThreadPriority::tpLower);
    scheduler.EndYarn(yarn);
}

TEST(Scheduler, WrapThreadNeedsAThread) {
    TBkSchedulerOfThreadDefault scheduler;
    try {
        scheduler.WrapThread(nullptr);
        FAIL() << "no exception";
    } catch (const EBkException& e) {
        EXPECT_EQ(e.Message, "Thread must be specified for the scheduler.");
    }
}

TEST(Scheduler, EndYarnOnAPausedWorkerDestroysItWithoutRunningAnything) {
    TBkSchedulerOfThreadDefault scheduler;
    auto log = std::make_shared<TaskLog>();
    TBkYarn* yarn = scheduler.ObtainYarn();
    // Handing over the task directly, without StartTask, gives a worker that has a task but is
    // still paused.
    ThreadOf(yarn)->SetCurrentTask(std::make_unique<LoggedTask>(yarn, log, 1));
    scheduler.EndYarn(yarn);
    EXPECT_EQ(log->Freed, 1);
    EXPECT_EQ(log->Started, 0);
    EXPECT_EQ(log->Runs, 0);
    EXPECT_EQ(scheduler.LiveYarns().Count(), 0u);
    scheduler.EndYarn(yarn);  // no longer live: left alone
}

TEST(Scheduler, EndYarnDuringAStartAsksTheWorkerToEndInsteadOfFreeingIt) {
    // StartTask announces the start under LiveYarns and starts the thread
    // outside it; a stop arriving in between must not free the thread under
    // the starter's feet.
    TBkSchedulerOfThreadDefault scheduler;
    auto log = std::make_shared<TaskLog>();
    TBkYarn* yarn = scheduler.ObtainYarn();
    TBkThreadWithTask* thread = ThreadOf(yarn);
    {
        std::lock_guard guard(scheduler.LiveYarns());  // as StartTask does
        thread->SetCurrentTask(std::make_unique<LoggedTask>(yarn, log, 1));
        // This mark is what makes the following EndYarn request a stop rather than destroy the
        // paused worker.
        thread->SetStartPending(true);
    }
    scheduler.EndYarn(yarn);
    EXPECT_EQ(log->Freed, 0);
    // The thread does start, but it finds the stop request and ends without calling TaskStarting
    // or RunTask.
    thread->StartRunning();
    ASSERT_TRUE(WaitUntil([&] { return log->Freed == 1 && scheduler.LiveYarns().Count() == 0; }));
    EXPECT_EQ(log->Started, 0);
    EXPECT_EQ(log->Runs, 0);
}

TEST(Scheduler, StartedTaskRunsToItsEndAndTheWorkerReleasesEverything) {
    TBkSchedulerOfThreadDefault scheduler;
    auto log = std::make_shared<TaskLog>();
    TBkYarn* yarn = scheduler.ObtainYarn();
    scheduler.StartTask(yarn, std::make_unique<LoggedTask>(yarn, log, 3));
    ASSERT_TRUE(WaitUntil([&] { return log->Freed == 1; }));
    EXPECT_EQ(log->Started, 1);
    EXPECT_EQ(log->Runs, 3);
    EXPECT_EQ(log->Ended, 1);
    // This needs no further wait: the worker gives up its yarn in the clean-up of its cycle,
    // before its task is destroyed.
    EXPECT_EQ(scheduler.LiveYarns().Count(), 0u);
}

TEST(Scheduler, TerminateAndWaitForOnAWorkerRaisesAndLeavesItRunning) {
    TBkSchedulerOfThreadDefault scheduler;
    auto log = std::make_shared<TaskLog>();
    TBkYarn* yarn = scheduler.ObtainYarn();
    // Zero steps keep the worker running until it is stopped, so it is certain to be alive for the
    // refused call below.
    scheduler.StartTask(yarn, std::make_unique<LoggedTask>(yarn, log, 0));
    ASSERT_TRUE(WaitUntil([&] { return log->Runs > 0; }));
    {
        // Under LiveYarns the worker cannot end and free itself meanwhile.
        std::lock_guard guard(scheduler.LiveYarns());
        try {
            ThreadOf(yarn)->TerminateAndWaitFor();
            ADD_FAILURE() << "no exception";
        } catch (const EBkThreadTerminateAndWaitFor& e) {
            EXPECT_EQ(e.Message, "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
        }
        EXPECT_FALSE(ThreadOf(yarn)->IsStopped());
    }
    // A rising run count proves that the refused call has not stopped the loop, which the flag
    // checked above could not show by itself.
    const int runs = log->Runs;
    ASSERT_TRUE(WaitUntil([&] { return log->Runs > runs; }));
    scheduler.EndAllYarns();
    // EndAllYarns returns only after the worker has finished, so Ended can be read without
    // polling.
    EXPECT_EQ(log->Ended, 1);
}

TEST(Scheduler, EndAllYarnsWaitsForABusyWorkerAndDiscardsPausedOnes) {
    TBkSchedulerOfThreadDefault scheduler;
    auto busy = std::make_shared<TaskLog>();
    auto spare = std::make_shared<TaskLog>();
    TBkYarn* busyYarn = scheduler.ObtainYarn();
    scheduler.StartTask(busyYarn, std::make_unique<LoggedTask>(busyYarn, busy, 0, true));
    TBkYarn* spareYarn = scheduler.ObtainYarn();
    ThreadOf(spareYarn)->SetCurrentTask(std::make_unique<LoggedTask>(spareYarn, spare, 1));
    // Ensures that the busy worker is already inside its blocking run. Ended earlier, it might
    // never reach RunTask and the test would not show any waiting.
    ASSERT_TRUE(WaitUntil([&] { return busy->Runs == 1; }));

    // EndAllYarns blocks this thread, so the release has to come from another one. It waits for
    // the spare task to be freed first, which requires the paused worker to be discarded while the
    // busy one still blocks. Release is set whatever WaitUntil returns, so the busy worker is let
    // go in either case.
    std::thread releaser([&] {
        WaitUntil([&] { return spare->Freed == 1; });
        busy->Release = true;
    });
    scheduler.EndAllYarns();
    releaser.join();
    // Had EndAllYarns returned without waiting for the busy worker, Ended below could still be 0.
    EXPECT_TRUE(busy->Release);
    EXPECT_EQ(busy->Ended, 1);
    EXPECT_EQ(spare->Freed, 1);
    EXPECT_EQ(spare->Started, 0);
    EXPECT_EQ(scheduler.LiveYarns().Count(), 0u);
}

TEST(Scheduler, WorkersReuseCachedOSThreads) {
    TBkSchedulerOfThreadDefault scheduler;
    auto& cache = TThreadCache::Instance();
    auto runOne = [&] {
        auto log = std::make_shared<TaskLog>();
        TBkYarn* yarn = scheduler.ObtainYarn();
        scheduler.StartTask(yarn, std::make_unique<LoggedTask>(yarn, log, 1));
        // The task is freed before its OS thread is back in the cache. Without waiting for an idle
        // thread, the next run could find none and create another.
        ASSERT_TRUE(WaitUntil([&] { return log->Freed == 1 && cache.IdleCount() > 0; }));
    };
    // The first run fills the cache, so the count taken next already includes the thread that the
    // following 20 runs share.
    runOne();
    const auto created = cache.ThreadsCreated();
    for (int i = 0; i < 20; ++i) runOne();
    EXPECT_EQ(cache.ThreadsCreated(), created);
}
