/*
 * Tests a thread class whose objects borrow OS threads from a process-wide cache. A LambdaThread
 * carries the body under test, and most checks start it, wait for it and then read what the body
 * stored. The cache outlives each test, so tests that count created or idle threads first trim it
 * or note its counters, and those that alter its settings set them again at the end. WaitUntil
 * polls for effects that WaitFor does not cover, such as an OS thread going back to the cache.
 */
#include <gtest/gtest.h>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/rtl/Thread.h"
#include "platform/rtl/ThreadCache.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using namespace std::chrono_literals;
using blinket::test::WaitUntil;

namespace {

// Runs a callable as the thread's body and hands it the thread object, so that a test can call
// Terminated, Suspend or SetName from inside.
class LambdaThread : public TThread {
public:
    LambdaThread(bool suspended, std::function<void(LambdaThread&)> body)
        : FBody(std::move(body)) {
        // Started here rather than by the base class, because Execute reads FBody, which is set by
        // now.
        if (!suspended) Start();
    }
    ~LambdaThread() override {
        // A thread that was never started must be skipped, since WaitFor raises EThread on it. For
        // the others Terminate comes before Resume, so a body that paused itself wakes up and
        // already sees Terminated. The wait has to happen in this destructor: FBody is destroyed
        // right after it, and the body may still be running from it.
        if (Started() && !Finished()) {
            Terminate();
            Resume();
            WaitFor();
        }
    }
    using TThread::Suspend;

protected:
    void Execute() override { FBody(*this); }

private:
    std::function<void(LambdaThread&)> FBody;
};

}  // namespace

TEST(Thread, PausedThreadDestroyedNeverRunsAndDoesNotBlock) {
    std::atomic<bool> ran{false};
    const auto created = TThreadCache::Instance().ThreadsCreated();
    {
        LambdaThread thread(true, [&](LambdaThread&) { ran = true; });
        EXPECT_TRUE(thread.Suspended());
        EXPECT_FALSE(thread.Started());
        // Holds no OS thread while paused.
        EXPECT_EQ(created, TThreadCache::Instance().ThreadsCreated());
    }
    EXPECT_FALSE(ran);
}

TEST(Thread, StartTerminateWaitFor) {
    std::atomic<int> loops{0};
    LambdaThread thread(false, [&](LambdaThread& self) {
        while (!self.Terminated()) {
            ++loops;
            std::this_thread::sleep_for(1ms);
        }
    });
    // Without this wait Terminate could come before the first pass, and the loop would end without
    // having run at all.
    ASSERT_TRUE(WaitUntil([&] { return loops > 0; }));
    EXPECT_FALSE(thread.Suspended());
    thread.Terminate();
    thread.WaitFor();
    EXPECT_TRUE(thread.Finished());
}

TEST(Thread, FatalExceptionIsCapturedAndWaitForStillReturns) {
    LambdaThread thread(false, [](LambdaThread&) { throw Exception("boom"); });
    thread.WaitFor();
    // The exception must not leave the OS thread, which would end the process. It is kept as an
    // exception pointer and can be rethrown on the waiting thread.
    ASSERT_TRUE(thread.FatalException());
    try {
        std::rethrow_exception(thread.FatalException());
    } catch (const Exception& e) {
        EXPECT_EQ("boom", e.Message);
    }
}

TEST(Thread, WaitForMisuseRaises) {
    LambdaThread never(true, [](LambdaThread&) {});
    EXPECT_THROW(never.WaitFor(), EThread);

    std::atomic<bool> raised{false};
    // A thread waiting for its own end would never return, so the call has to raise instead. The
    // body catches the error and the outer WaitFor then returns normally.
    LambdaThread self(false, [&](LambdaThread& me) {
        try {
            me.WaitFor();
        } catch (const EThread&) {
            raised = true;
        }
    });
    self.WaitFor();
    EXPECT_TRUE(raised);
}

namespace {
// Deletes itself after Execute and reports its destruction through two flags owned by the test,
// since the object cannot be asked anything afterwards.
class SelfFreeingThread : public TThread {
public:
    SelfFreeingThread(std::atomic<bool>& destroyed, std::atomic<bool>& ranOnOwnThread)
        : FDestroyed(destroyed), FRanOnOwnThread(ranOnOwnThread) {
        SetFreeOnTerminate(true);
    }
    ~SelfFreeingThread() override {
        // FDestroyed is set last because the test polls it and then reads the other flag at once.
        // The current thread object must already be null here, although the code still runs on the
        // OS thread that ran Execute.
        FRanOnOwnThread = TThread::Current() == nullptr && FOwnThread == std::this_thread::get_id();
        FDestroyed = true;
    }

protected:
    void Execute() override { FOwnThread = std::this_thread::get_id(); }

private:
    std::atomic<bool>& FDestroyed;
    std::atomic<bool>& FRanOnOwnThread;
    std::thread::id FOwnThread;
};
}  // namespace

TEST(Thread, FreeOnTerminateDestroysItselfOnItsOwnThread) {
    std::atomic<bool> destroyed{false}, ownThread{false};
    // No pointer is kept, as the object may be gone before this call returns.
    TThread::Spawn<SelfFreeingThread>(destroyed, ownThread);
    ASSERT_TRUE(WaitUntil([&] { return destroyed.load(); }));
    EXPECT_TRUE(ownThread);
}

TEST(Thread, SelfPauseAndResume) {
    std::atomic<int> stage{0};
    LambdaThread thread(false, [&](LambdaThread& self) {
        stage = 1;
        self.Suspend();
        stage = 2;
    });
    // The stage is set before the pause begins, so it alone would not prove that the thread is
    // paused and ready for Resume.
    ASSERT_TRUE(WaitUntil([&] { return thread.Suspended() && stage == 1; }));
    EXPECT_THROW(thread.Suspend(), EThread);  // only the thread itself may pause
    thread.Resume();
    thread.WaitFor();
    EXPECT_EQ(2, stage);
}

TEST(Thread, DestroyingASelfPausedThreadWakesAndEndsIt) {
    std::atomic<bool> ended{false};
    {
        LambdaThread thread(false, [&](LambdaThread& self) {
            self.Suspend();
            ended = self.Terminated();
        });
        // Leaving the scope destroys a paused thread. The destructor sets Terminated first and
        // then wakes it, which is why the body stores true.
        ASSERT_TRUE(WaitUntil([&] { return thread.Suspended(); }));
    }
    EXPECT_TRUE(ended);
}

TEST(Thread, CachedOsThreadIsReusedWithoutLeakingState) {
    auto& cache = TThreadCache::Instance();
    // Starts from a trimmed cache, so that an idle count of one can stand for the OS thread used
    // by the first object.
    cache.Trim();
    std::string name;
    int firstNice = 0, secondNice = 0;
    pid_t firstTid = 0, secondTid = 0;
    TThread* seenCurrent = reinterpret_cast<TThread*>(1);
    {
        LambdaThread first(true, [&](LambdaThread&) {
            firstTid = gettid();
            // On Linux the nice value belongs to each thread, so the thread id is passed instead
            // of the process id.
            firstNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
        });
        first.SetName("first-user");
        first.SetPriority(TThreadPriority::tpLower);
        first.Start();
        first.WaitFor();
    }
    // The end of WaitFor does not mean that the OS thread is parked yet. Starting the second
    // object too early could create a new one and break the comparison.
    ASSERT_TRUE(WaitUntil([&] { return cache.IdleCount() == 1; }));
    const auto created = cache.ThreadsCreated();
    {
        LambdaThread second(false, [&](LambdaThread& self) {
            secondTid = gettid();
            secondNice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
            char buffer[16] = {};
            pthread_getname_np(pthread_self(), buffer, sizeof buffer);
            name = buffer;
            seenCurrent = TThread::Current();
            EXPECT_EQ(&self, seenCurrent);
        });
        second.WaitFor();
    }
    EXPECT_EQ(created, cache.ThreadsCreated());  // no new OS thread
    EXPECT_EQ(firstTid, secondTid);
    // Lower by five, but never past the lowest priority (a run under nice 19).
    EXPECT_EQ(std::min(getpriority(PRIO_PROCESS, 0) + 5, 19), firstNice);
    // The second object asked for no priority, so the lowered one must have been undone before its
    // body ran.
    EXPECT_EQ(getpriority(PRIO_PROCESS, 0), secondNice);
    EXPECT_NE("first-user", name);
}

TEST(Thread, EveryJobOfACachedOsThreadRunsUnderItsOwnName) {
    // The cache skips renames that change nothing; a skip too many would leave
    // one user's name (or the process's) on the next.
    auto& cache = TThreadCache::Instance();
    cache.Trim();
    // Linux keeps thread names to 15 characters plus the final zero, which is why the last step
    // expects "a-very-long-thr".
    char base[16] = {};
    pthread_getname_np(pthread_self(), base, sizeof base);
    // The steps cover a repeated name, a missing name after a given one, and a missing name after
    // a rename made inside the job.
    struct Step {
        const char* name;  // nullptr: no name given
        std::string expected;
    } steps[] = {{"alpha", "alpha"}, {"alpha", "alpha"}, {nullptr, base}, {"beta", "beta"},
                 {"renamed-inside", "inside"}, {nullptr, base}, {"a-very-long-thread-name", "a-very-long-thr"}};
    const auto created = cache.ThreadsCreated();
    for (const auto& step : steps) {
        std::string seen;
        {
            LambdaThread thread(true, [&](LambdaThread& self) {
                if (std::string(step.name ? step.name : "") == "renamed-inside") self.SetName("inside");
                char buffer[16] = {};
                pthread_getname_np(pthread_self(), buffer, sizeof buffer);
                seen = buffer;
            });
            if (step.name != nullptr) thread.SetName(step.name);
            thread.Start();
            thread.WaitFor();
        }
        // Parked again (a thread of an earlier test may park beside it).
        ASSERT_TRUE(WaitUntil([&] { return cache.IdleCount() >= 1; }));
        EXPECT_EQ(step.expected, seen) << (step.name ? step.name : "(none)");
    }
    // After the trim the first step may need one new OS thread; the later ones must find it
    // parked.
    EXPECT_LE(cache.ThreadsCreated(), created + 1);  // cached threads served the steps
}

TEST(Thread, CacheCapacityZeroCreatesEveryThreadAnew) {
    auto& cache = TThreadCache::Instance();
    const auto capacity = cache.Capacity();
    cache.SetCapacity(0);
    const auto before = cache.ThreadsCreated();
    for (int i = 0; i < 3; ++i) {
        LambdaThread thread(false, [](LambdaThread&) {});
        thread.WaitFor();
    }
    // With nothing kept, three runs one after another need three new OS threads.
    EXPECT_EQ(before + 3, cache.ThreadsCreated());
    EXPECT_EQ(0u, cache.IdleCount());
    // The cache is shared by the whole process, so the old capacity has to return for the tests
    // that follow.
    cache.SetCapacity(capacity);
}

TEST(Thread, HandOversRacingTheIdleTimeoutLoseNoJob) {
    // With a timeout of a millisecond a parked thread is often retiring just
    // as a job is handed to it: the job must still run, exactly once.
    auto& cache = TThreadCache::Instance();
    cache.Trim();
    cache.SetIdleTimeout(1ms);
    std::atomic<int> runs{0};
    for (int round = 0; round < 300; ++round) {
        std::vector<std::unique_ptr<LambdaThread>> threads;
        for (int i = 0; i < 1 + round % 3; ++i)
            threads.push_back(std::make_unique<LambdaThread>(false, [&](LambdaThread&) { ++runs; }));
        for (auto& t : threads) t->WaitFor();
    }
    int expected = 0;
    // Rounds start 1, 2, 3, 1, ... threads, so 300 rounds add up to 600 runs. A lost job would
    // give fewer and a doubled one more.
    for (int round = 0; round < 300; ++round) expected += 1 + round % 3;
    EXPECT_EQ(expected, runs);
    EXPECT_TRUE(WaitUntil([&] { return cache.IdleCount() == 0; }));  // unused ones retire
    cache.SetIdleTimeout(30000ms);
}

TEST(Thread, ManyConcurrentThreadsAllRunOnce) {
    constexpr int count = 200;
    std::atomic<int> runs{0};
    std::vector<std::unique_ptr<LambdaThread>> threads;
    for (int i = 0; i < count; ++i)
        threads.push_back(std::make_unique<LambdaThread>(false, [&](LambdaThread&) { ++runs; }));
    // All 200 objects exist before the first wait, so their starts overlap instead of reusing one
    // parked thread in turn.
    for (auto& t : threads) t->WaitFor();
    EXPECT_EQ(count, runs);
}
