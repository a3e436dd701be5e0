#include <gtest/gtest.h>

#include <thread>

#include "platform/rtl/CriticalSection.h"
#include "platform/rtl/ThreadList.h"

using namespace blinket;

namespace {

// Enters twice on this thread, which the thread-safety analysis would refuse.
void EnterTwiceAndTryFromAnotherThread(TCriticalSection& lock, bool& otherGotIt) BK_NO_THREAD_SAFETY_ANALYSIS {
    lock.Enter();
    ASSERT_TRUE(lock.TryEnter());  // same thread again
    std::thread other([&] { otherGotIt = lock.TryEnter(); });
    other.join();
    lock.Leave();
    lock.Leave();
}

}  // namespace

TEST(CriticalSection, IsReentrantAndExcludesOtherThreads) {
    TCriticalSection lock;
    bool otherGotIt = true;
    EnterTwiceAndTryFromAnotherThread(lock, otherGotIt);
    EXPECT_FALSE(otherGotIt);
    std::thread after([&]() BK_NO_THREAD_SAFETY_ANALYSIS {
        otherGotIt = lock.TryEnter();
        if (otherGotIt) lock.Leave();
    });
    after.join();
    EXPECT_TRUE(otherGotIt);
}

TEST(ThreadList, AddsOnceRemovesAndLocksReentrantly) {
    TThreadList<int> list;
    int a = 1, b = 2;
    EXPECT_TRUE(list.Add(&a));
    EXPECT_FALSE(list.Add(&a));
    EXPECT_TRUE(list.Add(&b));
    EXPECT_EQ(2u, list.Count());
    auto& items = list.LockList();
    // Re-entrant: the holder may use the self-locking operations.
    EXPECT_TRUE(list.Contains(&b));
    EXPECT_TRUE(list.Remove(&a));
    EXPECT_EQ(1u, items.size());
    list.UnlockList();
    EXPECT_FALSE(list.Remove(&a));
}

TEST(ThreadList, ConcurrentAddRemoveKeepsCount) {
    TThreadList<int> list;
    std::vector<int> values(4000);
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = t * 1000; i < (t + 1) * 1000; ++i) list.Add(&values[i]);
            for (int i = t * 1000; i < t * 1000 + 500; ++i) list.Remove(&values[i]);
        });
    for (auto& thread : threads) thread.join();
    EXPECT_EQ(2000u, list.Count());
}
