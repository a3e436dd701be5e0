// TThreadList<T>: a list of pointers (not owned) behind a re-entrant lock. Add keeps
// each pointer once. Snapshot copies the items; TLocked (or LockList/UnlockList)
// brackets direct access; the other operations lock by themselves. The items
// are guarded by the lock for clang's thread-safety analysis. Any thread.
//
// Add, Remove and Contains take constant time also with thousands of items (a
// server lists every open connection): beyond a few items a position index
// finds them, and Remove moves the last item into the gap, so a long list
// keeps no order. Direct access through LockList may change the items in any
// way: until the matching UnlockList the list searches them one by one and
// removes in order, and the index is rebuilt on the next use after that.
//
// WaitUntilEmpty lets a thread that ends the items' owners wait for the last
// one to leave instead of polling; Remove and Clear wake it only when someone
// waits, so the common removal pays nothing for it.
#pragma once

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <unordered_map>
#include <vector>

#include "platform/rtl/CriticalSection.h"

namespace blinket {

template <class T>
class TThreadList {
public:
    TThreadList() = default;
    TThreadList(const TThreadList&) = delete;
    TThreadList& operator=(const TThreadList&) = delete;
    virtual ~TThreadList() = default;

    // Adds item unless it is already present; true when it was added.
    bool Add(T* item) {
        const TCriticalSection::TLock guard(FLock);
        if (Find(item) != NotFound) return false;
        const bool indexed = IndexUsable() && FPositionsValid;
        FItems.push_back(item);
        if (indexed)
            FPositions.emplace(item, FItems.size() - 1);
        else
            FPositionsValid = false;  // built when the list has grown long enough to use it
        return true;
    }

    // Removes the item; true when it was present.
    bool Remove(T* item) {
        const TCriticalSection::TLock guard(FLock);
        const std::size_t at = Find(item);
        if (at == NotFound) return false;
        if (!IndexUsable()) {
            FItems.erase(FItems.begin() + static_cast<std::ptrdiff_t>(at));
            FPositionsValid = false;
        } else {
            T* last = FItems.back();
            FItems[at] = last;
            FItems.pop_back();
            FPositions[last] = at;
            FPositions.erase(item);
            if (!IndexUsable()) DropIndex();  // short again: searched one by one
        }
        WakeEmptyWaiters();
        return true;
    }

    void Clear() {
        const TCriticalSection::TLock guard(FLock);
        FItems.clear();
        DropIndex();
        WakeEmptyWaiters();
    }

    // Waits until the list is empty or limit has passed; true when empty. The
    // caller must not hold the list's lock.
    bool WaitUntilEmpty(std::chrono::milliseconds limit) {
        TCriticalSection::TLock guard(FLock);
        const auto deadline = std::chrono::steady_clock::now() + limit;
        ++FEmptyWaiters;
        while (!FItems.empty() && FEmpty.wait_until(guard, deadline) == std::cv_status::no_timeout) {
        }
        --FEmptyWaiters;
        return FItems.empty();
    }

    std::size_t Count() const {
        const TCriticalSection::TLock guard(FLock);
        return FItems.size();
    }

    bool Contains(const T* item) const {
        const TCriticalSection::TLock guard(FLock);
        return Find(item) != NotFound;
    }

    // A copy of the items, taken under the lock.
    std::vector<T*> Snapshot() const {
        const TCriticalSection::TLock guard(FLock);
        return FItems;
    }

    // Enters the lock and gives the items; UnlockList leaves it again.
    std::vector<T*>& LockList() BK_ACQUIRE(FLock) {
        FLock.Enter();
        ++FDirectHolds;
        FPositionsValid = false;
        return FItems;
    }
    void UnlockList() BK_RELEASE(FLock) {
        if (FDirectHolds > 0) --FDirectHolds;
        FLock.Leave();
    }

    // BasicLockable over the list's lock.
    void lock() BK_ACQUIRE(FLock) { FLock.Enter(); }
    void unlock() BK_RELEASE(FLock) { FLock.Leave(); }

    // Holds the list's lock for a scope and gives its items to work on in place.
    class BK_SCOPED_CAPABILITY TLocked {
    public:
        explicit TLocked(TThreadList& list) BK_ACQUIRE(list.FLock) : Items(list.LockList()), FList(list) {}
        ~TLocked() BK_RELEASE() { FList.UnlockList(); }
        TLocked(const TLocked&) = delete;
        TLocked& operator=(const TLocked&) = delete;

        std::vector<T*>& Items;

    private:
        TThreadList& FList;
    };

private:
    static constexpr std::size_t NotFound = static_cast<std::size_t>(-1);
    // Up to this many items a plain search is cheaper than the index.
    static constexpr std::size_t ShortList = 16;

    bool IndexUsable() const BK_REQUIRES(FLock) { return FDirectHolds == 0 && FItems.size() > ShortList; }

    void WakeEmptyWaiters() BK_REQUIRES(FLock) {
        if (FEmptyWaiters > 0 && FItems.empty()) FEmpty.notify_all();
    }

    void DropIndex() BK_REQUIRES(FLock) {
        FPositions.clear();
        FPositionsValid = false;
    }

    // Position of item in FItems; NotFound when absent. Lock held.
    std::size_t Find(const T* item) const BK_REQUIRES(FLock) {
        if (!IndexUsable()) {
            const auto it = std::find(FItems.begin(), FItems.end(), item);
            return it == FItems.end() ? NotFound : static_cast<std::size_t>(it - FItems.begin());
        }
        if (!FPositionsValid) {
            FPositions.clear();
            for (std::size_t i = 0; i < FItems.size(); ++i) FPositions.emplace(FItems[i], i);
            FPositionsValid = true;
        }
        const auto it = FPositions.find(item);
        return it == FPositions.end() ? NotFound : it->second;
    }

    mutable TCriticalSection FLock;
    std::vector<T*> FItems BK_GUARDED_BY(FLock);
    // Where each item stands in FItems, while FPositionsValid.
    mutable std::unordered_map<const T*, std::size_t> FPositions BK_GUARDED_BY(FLock);
    mutable bool FPositionsValid BK_GUARDED_BY(FLock) = false;
    // Open LockList brackets, in which the items may change behind the index.
    int FDirectHolds BK_GUARDED_BY(FLock) = 0;
    // Threads in WaitUntilEmpty, woken when the last item leaves.
    std::condition_variable_any FEmpty;
    int FEmptyWaiters BK_GUARDED_BY(FLock) = 0;
};

}  // namespace blinket
