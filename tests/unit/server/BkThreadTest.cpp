/*
 * Checks the life of a worker thread: the order of its hooks, how a failing hook is captured, and
 * how stopping, pausing, terminating and freeing differ. ScriptedThread writes each hook to a
 * Journal that the test shares, so the order can be compared even after the thread is gone. Later
 * tests give a thread a task and a yarn and look at the order in which they are released. The last
 * ones cover a locked integer and list. Settings of a scripted thread are made before
 * StartRunning, or while its body is paused.
 */
#include "server/BkThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "server/BkTask.h"
#include "server/BkThreadSafe.h"
#include "server/BkThreadWithTask.h"
#include "server/BkYarn.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using namespace std::chrono_literals;
using blinket::test::WaitUntil;

namespace {

// What the hooks did, in order; shared so that it outlives a self-freeing thread.
class Journal {
public:
    void Add(const std::string& entry) {
        std::lock_guard guard(FLock);
        FEntries.push_back(entry);
    }
    // Returns a copy made under the lock, so callers can walk through it while the thread goes on
    // adding entries.
    std::vector<std::string> Entries() const {
        std::lock_guard guard(FLock);
        return FEntries;
    }
    bool Has(const std::string& entry) const {
        std::lock_guard guard(FLock);
        for (const auto& e : FEntries)
            if (e == entry) return true;
        return false;
    }

private:
    mutable std::mutex FLock;
    std::vector<std::string> FEntries;
};

// A thread whose hooks write to a journal; Fails names the hook that raises,
// Runs how many RunOnce calls before it stops itself (0: until stopped).
class ScriptedThread : public TBkThread {
public:
    ScriptedThread(std::shared_ptr<Journal> journal, bool createPaused = true)
        : TBkThread(createPaused, true), FJournal(std::move(journal)) {}

    // These three fields are plain, not atomic, so they may be written only while the body is not
    // running. RunCount is atomic because tests poll it during the run.
    std::string Fails;
    int Runs = 1;
    bool Absorb = false;
    std::atomic<int> RunCount{0};

protected:
    // Being protected, the destructor rules out a plain delete or a local object in the tests. A
    // thread goes through Free, through TBkThreadPtr, or by freeing itself.
    ~ScriptedThread() override { FJournal->Add("destroyed"); }

    void ThreadStarting() override { Hook("ThreadStarting"); }
    void CycleStarting() override { Hook("CycleStarting"); }
    void CycleEnded() override { Hook("CycleEnded"); }
    void ThreadEnding() override { Hook("ThreadEnding"); }
    void CycleCleanup() override {
        // The entry comes before the base call, so whatever the base class releases is journalled
        // after it.
        FJournal->Add("CycleCleanup");
        TBkThread::CycleCleanup();
    }
    void ReportFailure(const std::exception& e) override {
        FJournal->Add(std::string("ReportFailure:") + e.what());
        TBkThread::ReportFailure(e);
    }
    void ReportStopped() override {
        FJournal->Add("ReportStopped");
        TBkThread::ReportStopped();
    }
    bool AbsorbRunException(const std::exception&) override { return Absorb; }
    void RunOnce() override {
        // The count is raised before the hook can throw, so a failed run is counted too. It is not
        // reset between cycles.
        const int n = ++RunCount;
        Hook("RunOnce");
        // Thrown before the stop check, so with Absorb set the first run cannot stop the thread,
        // even when Runs is 1.
        if (Absorb && n == 1) throw EBkException("absorbed");
        // With Runs at 3, calls 1 and 2 go on and call 3 asks for the stop. The stop takes effect
        // after this call returns, not within it.
        if (Runs > 0 && n >= Runs) StopRunning();
        if (Runs == 0) std::this_thread::sleep_for(1ms);
    }

private:
    void Hook(const std::string& name) {
        // Journalled before throwing, so a failing hook still appears in the expected order.
        FJournal->Add(name);
        if (Fails == name) throw EBkException(name + " failed");
    }

    std::shared_ptr<Journal> FJournal;
};

using Entries = std::vector<std::string>;

}  // namespace

struct HookCase {
    // An empty string means that no hook fails, since no hook has an empty name.
    const char* Fails;
    Entries Expected;
};

class ThreadHookOrder : public ::testing::TestWithParam<HookCase> {};

TEST_P(ThreadHookOrder, RunsHooksInOrderAndCapturesFailure) {
    auto journal = std::make_shared<Journal>();
    TBkThreadPtr<ScriptedThread> thread(new ScriptedThread(journal));
    thread->Fails = GetParam().Fails;
    thread->StartRunning();
    // The journal is compared only after the body has finished, otherwise the last entries could
    // still be missing.
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_EQ(journal->Entries(), GetParam().Expected);
    const std::string fails = GetParam().Fails;
    if (fails.empty()) {
        EXPECT_EQ(thread->FailureClass(), nullptr);
    } else {
        ASSERT_NE(thread->FailureClass(), nullptr);
        EXPECT_EQ(*thread->FailureClass(), typeid(EBkException));
        EXPECT_EQ(thread->FailureMessage(), fails + " failed");
        // A captured failure also marks the thread as terminated, whichever hook raised it.
        EXPECT_TRUE(thread->Terminated());
    }
    EXPECT_FALSE(thread->CleanupPending());
}

// A failing ThreadStarting skips the cycle and ThreadEnding as well. Once ThreadStarting has
// succeeded, CycleCleanup and ThreadEnding run whatever fails later. The failure is reported once
// and last, even when RunOnce raised it well before.
INSTANTIATE_TEST_SUITE_P(
    Thread, ThreadHookOrder,
    ::testing::Values(
        HookCase{"", {"ThreadStarting", "CycleStarting", "RunOnce", "CycleEnded", "CycleCleanup",
                      "ThreadEnding"}},
        HookCase{"ThreadStarting", {"ThreadStarting", "ReportFailure:ThreadStarting failed"}},
        // No RunOnce and no CycleEnded after a failed CycleStarting, but the clean-up.
        HookCase{"CycleStarting", {"ThreadStarting", "CycleStarting", "CycleCleanup",
                                   "ThreadEnding", "ReportFailure:CycleStarting failed"}},
        HookCase{"RunOnce", {"ThreadStarting", "CycleStarting", "RunOnce", "CycleEnded",
                             "CycleCleanup", "ThreadEnding", "ReportFailure:RunOnce failed"}},
        HookCase{"CycleEnded", {"ThreadStarting", "CycleStarting", "RunOnce", "CycleEnded",
                                "CycleCleanup", "ThreadEnding", "ReportFailure:CycleEnded failed"}},
        HookCase{"ThreadEnding",
                 {"ThreadStarting", "CycleStarting", "RunOnce", "CycleEnded", "CycleCleanup",
                  "ThreadEnding", "ReportFailure:ThreadEnding failed"}}));

TEST(Thread, PausedThreadFreedNeverRunsAndDoesNotBlock) {
    auto journal = std::make_shared<Journal>();
    auto* thread = new ScriptedThread(journal);
    EXPECT_TRUE(thread->IsStopped());
    thread->Free();
    // The only entry is the destructor's: Free on a thread that was never started calls no hook.
    EXPECT_EQ(journal->Entries(), Entries{"destroyed"});
}

TEST(Thread, AbsorbedRunExceptionKeepsTheCycleGoing) {
    auto journal = std::make_shared<Journal>();
    TBkThreadPtr<ScriptedThread> thread(new ScriptedThread(journal));
    thread->Absorb = true;
    thread->Runs = 3;
    thread->StartRunning();
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    // Run 1 throws and is absorbed, run 2 passes, and run 3 stops the thread. An exception that
    // was not absorbed would have left the count at 1.
    EXPECT_EQ(thread->RunCount, 3);
    EXPECT_EQ(thread->FailureClass(), nullptr);
}

TEST(Thread, StopRunningMakesTheCurrentRunOnceTheLastAndStartRunningIsIdempotent) {
    auto journal = std::make_shared<Journal>();
    TBkThreadPtr<ScriptedThread> thread(new ScriptedThread(journal));
    thread->Runs = 0;
    thread->StartRunning();
    // Two runs show that the loop is really repeating before StartRunning is called a second time.
    ASSERT_TRUE(WaitUntil([&] { return thread->RunCount >= 2; }));
    thread->StartRunning();  // already running: nothing changes
    EXPECT_FALSE(thread->IsStopped());
    thread->StopRunning();
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_TRUE(thread->Terminated());
    const auto entries = journal->Entries();
    // One entry of each kind shows that the second StartRunning began neither a new body nor a new
    // cycle.
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "ThreadStarting"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "CycleEnded"), 1);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "CycleCleanup"), 1);
    EXPECT_EQ(entries.back(), "ThreadEnding");
}

TEST(Thread, NotCreatedPausedIsStartedByItsCreator) {
    auto journal = std::make_shared<Journal>();
    // Passing false does not start the body from the constructor. A body started there could call
    // hooks while the derived part is still being built.
    TBkThreadPtr<ScriptedThread> thread(new ScriptedThread(journal, false));
    EXPECT_TRUE(thread->IsStopped());  // not running until started
    EXPECT_TRUE(journal->Entries().empty());
    thread->StartRunning();
    ASSERT_TRUE(WaitUntil([&] { return thread->Finished(); }));
    EXPECT_TRUE(journal->Has("RunOnce"));
}

TEST(Thread, StopSuspendsPausesAndStartRunningRunsAFreshCycle) {
    auto journal = std::make_shared<Journal>();
    TBkThreadPtr<ScriptedThread> thread(new ScriptedThread(journal));
    thread->StopAction = TBkThreadStopAction::StopSuspends;
    thread->StartRunning();
    // Runs is 1, so the first RunOnce asks for the stop. ReportStopped marks the point where the
    // body has ended its cycle and pauses instead of finishing.
    ASSERT_TRUE(WaitUntil([&] { return journal->Has("ReportStopped"); }));
    EXPECT_TRUE(thread->IsStopped());
    EXPECT_FALSE(thread->Terminated());
    EXPECT_FALSE(thread->Finished());

    thread->Runs = 2;  // written while the body waits, before the restart
    thread->StartRunning();
    // RunCount carries over from the first cycle, so the second one needs a single run, number 2,
    // to reach the new limit.
    ASSERT_TRUE(WaitUntil([&] { return thread->RunCount >= 2; }));
    ASSERT_TRUE(WaitUntil([&] {
        const auto e = journal->Entries();
        return std::count(e.begin(), e.end(), "ReportStopped") == 2;
    }));
    // This wakes the paused body and waits for its end, so the journal is complete when it is read
    // next. Each of the two cycles has its own start and clean-up.
    thread->TerminateAndWaitFor();
    const auto entries = journal->Entries();
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "CycleStarting"), 2);
    EXPECT_EQ(std::count(entries.begin(), entries.end(), "CycleCleanup"), 2);
    EXPECT_EQ(entries.back(), "ThreadEnding");
}

TEST(Thread, TerminateAndWaitForRefusesAThreadThatFreesItself) {
    auto journal = std::make_shared<Journal>();
    auto* thread = new ScriptedThread(journal);
    thread->Runs = 0;
    // Set before the start, so the thread frees itself as soon as its body ends. The raw pointer
    // may be used only while the endless run goes on.
    thread->SetFreeOnTerminate(true);
    thread->StartRunning();
    ASSERT_TRUE(WaitUntil([&] { return thread->RunCount >= 1; }));
    try {
        thread->TerminateAndWaitFor();
        FAIL() << "no exception";
    } catch (const EBkThreadTerminateAndWaitFor& e) {
        EXPECT_EQ(e.Message, "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
    }
    EXPECT_FALSE(thread->IsStopped());
    thread->StopRunning();
    // After StopRunning the thread may be gone at any moment, so the wait looks at the shared
    // journal and not at the thread.
    ASSERT_TRUE(WaitUntil([&] { return journal->Has("destroyed"); }));
}

TEST(Thread, FreeJoinsARunningThreadBeforeItsPartsGo) {
    // The derived hooks keep using their members until the body ends; Free must
    // wait for that before any destructor runs (a race here shows under TSan).
    for (int i = 0; i < 20; ++i) {
        auto journal = std::make_shared<Journal>();
        auto* thread = new ScriptedThread(journal);
        thread->Runs = 0;
        thread->StartRunning();
        ASSERT_TRUE(WaitUntil([&] { return thread->RunCount >= 1; }));
        thread->Free();
        const auto entries = journal->Entries();
        ASSERT_EQ(entries.back(), "destroyed");
        // ThreadEnding directly before "destroyed" means that the body had run all its hooks when
        // destruction began.
        EXPECT_EQ(entries[entries.size() - 2], "ThreadEnding");
    }
}

TEST(Thread, FreeWakesAThreadPausedByStopSuspends) {
    auto journal = std::make_shared<Journal>();
    auto* thread = new ScriptedThread(journal);
    thread->StopAction = TBkThreadStopAction::StopSuspends;
    thread->StartRunning();
    ASSERT_TRUE(WaitUntil([&] { return journal->Has("ReportStopped"); }));
    // The body is waiting for a restart that will not come. Free has to wake it before joining, or
    // this call would block forever.
    thread->Free();
    EXPECT_EQ(journal->Entries().back(), "destroyed");
}

namespace {

class CountingYarn : public TBkYarn {
public:
    explicit CountingYarn(std::shared_ptr<Journal> journal) : FJournal(std::move(journal)) {}
    ~CountingYarn() override { FJournal->Add("yarn freed"); }

private:
    std::shared_ptr<Journal> FJournal;
};

class ScriptedTask : public TBkTask {
public:
    ScriptedTask(std::shared_ptr<Journal> journal, int steps)
        : TBkTask(nullptr), FJournal(std::move(journal)), FSteps(steps) {}
    ~ScriptedTask() override { FJournal->Add("task freed"); }
    void TaskStarting() override { FJournal->Add("TaskStarting"); }
    void TaskEnded() override { FJournal->Add("TaskEnded"); }
    bool RunTask() override {
        FJournal->Add("RunTask");
        // The step is taken off first: 2 steps give 1 > 0, true, then 0 > 0, false, so RunTask is
        // called twice.
        return --FSteps > 0;
    }

private:
    std::shared_ptr<Journal> FJournal;
    int FSteps;
};

class ExposedThreadWithTask : public TBkThreadWithTask {
public:
    using TBkThreadWithTask::TBkThreadWithTask;
};

}  // namespace

TEST(ThreadWithTask, RunsItsTaskUntilFalseThenFreesYarnTaskAndItself) {
    auto journal = std::make_shared<Journal>();
    auto* thread = new ExposedThreadWithTask(std::make_unique<ScriptedTask>(journal, 2));
    thread->AdoptYarn(std::make_unique<CountingYarn>(journal));
    thread->SetFreeOnTerminate(true);
    thread->StartRunning();
    // The task is the last of the journalled parts to go, so its entry means that the list is
    // complete. The thread frees itself and must not be touched here.
    ASSERT_TRUE(WaitUntil([&] { return journal->Has("task freed"); }));
    // The yarn goes with the cycle's clean-up, before the thread and its task.
    EXPECT_EQ(journal->Entries(), (Entries{"TaskStarting", "RunTask", "RunTask", "TaskEnded",
                                           "yarn freed", "task freed"}));
}

TEST(ThreadWithTask, PausedThreadFreedFreesTaskBeforeYarnWithoutRunning) {
    auto journal = std::make_shared<Journal>();
    auto* thread = new ExposedThreadWithTask(std::make_unique<ScriptedTask>(journal, 1));
    thread->AdoptYarn(std::make_unique<CountingYarn>(journal));
    thread->Free();
    // The order is the reverse of a finished run. No cycle took place, so no clean-up released the
    // yarn early, and it goes after the task.
    EXPECT_EQ(journal->Entries(), (Entries{"task freed", "yarn freed"}));
}

TEST(ThreadSafe, IntegerStepsReturnThePreviousValueAndNeverWrap) {
    TBkThreadSafeInteger value;
    // The results are the values before each step: 0 and 1 while counting up to 2, then 2 while
    // stepping back to 1.
    EXPECT_EQ(value.AddOne(), 0);
    EXPECT_EQ(value.AddOne(), 1);
    EXPECT_EQ(value.SubtractOne(), 2);
    EXPECT_EQ(value.Value(), 1);
    value.SetValue(INT32_MAX);
    EXPECT_THROW(value.AddOne(), EIntOverflow);
    // The refused step must leave the value as it was, neither wrapped to a negative number nor
    // partly changed.
    EXPECT_EQ(value.Value(), INT32_MAX);
}

TEST(ThreadSafe, IntegerCountsEveryStepFromManyThreads) {
    TBkThreadSafeInteger value;
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < 10000; ++i) value.AddOne();
        });
    for (auto& t : threads) t.join();
    // Four threads with 10000 steps each make 40000. A read and write that were not one locked
    // step could lose some of them.
    EXPECT_EQ(value.Value(), 40000);
}

TEST(ThreadSafe, HasFewerThan) {
    TBkThreadSafeList<int> list;
    int a = 1;
    EXPECT_TRUE(list.HasFewerThan(1));
    // The comparison is strict: an empty list has fewer than 1 entry but not fewer than 0, and
    // with one entry the limit of 1 fails too.
    EXPECT_FALSE(list.HasFewerThan(0));
    list.Add(&a);
    EXPECT_FALSE(list.HasFewerThan(1));
    EXPECT_TRUE(list.HasFewerThan(2));
    EXPECT_TRUE(HasFewerThan<int>(nullptr, 1));  // a missing list counts as empty
}
