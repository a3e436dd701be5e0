#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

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

// Long lists are indexed: the answers must stay those of a plain search, also
// after the items were changed in place under LockList.
TEST(ThreadList, LongListsFindAndRemoveEveryItem) {
    TThreadList<int> list;
    std::vector<int> values(1000);
    for (int& v : values) EXPECT_TRUE(list.Add(&v));
    for (std::size_t i = 0; i < values.size(); i += 3) EXPECT_TRUE(list.Remove(&values[i]));
    for (std::size_t i = 0; i < values.size(); ++i) {
        EXPECT_EQ(i % 3 != 0, list.Contains(&values[i])) << i;
        EXPECT_EQ(i % 3 == 0, list.Add(&values[i])) << i;  // puts the removed ones back
    }
    EXPECT_EQ(values.size(), list.Count());

    {
        TThreadList<int>::TLocked locked(list);
        // In place: drop the last item, and a plain search while still held.
        int* last = locked.Items.back();
        locked.Items.pop_back();
        EXPECT_FALSE(list.Contains(last));
        EXPECT_TRUE(list.Remove(locked.Items.front()));
        locked.Items.push_back(last);
    }
    std::size_t present = 0;
    for (int& v : values) present += list.Contains(&v) ? 1 : 0;
    EXPECT_EQ(values.size() - 1, present);
    for (int& v : values) list.Remove(&v);
    EXPECT_EQ(0u, list.Count());
    EXPECT_TRUE(list.Snapshot().empty());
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

// The wait ends when the last item leaves, short list or long, by Remove or
// Clear: a missed wake-up would hold the test for its hour-long limit.
TEST(ThreadList, WaitUntilEmptyEndsWhenTheLastItemLeaves) {
    for (const std::size_t size : {std::size_t{3}, std::size_t{100}}) {
        for (const bool clear : {false, true}) {
            SCOPED_TRACE(testing::Message() << size << " items, " << (clear ? "Clear" : "Remove"));
            TThreadList<int> list;
            std::vector<int> values(size);
            for (int& v : values) list.Add(&v);
            std::thread emptier([&] {
                if (clear) {
                    list.Clear();
                    return;
                }
                for (int& v : values) list.Remove(&v);
            });
            EXPECT_TRUE(list.WaitUntilEmpty(std::chrono::hours(1)));
            emptier.join();
        }
    }
    TThreadList<int> list;
    int item = 0;
    list.Add(&item);
    EXPECT_FALSE(list.WaitUntilEmpty(std::chrono::milliseconds(10)));
    EXPECT_EQ(1u, list.Count());
}
