// TThreadList<T>: a list of pointers (not owned) behind a re-entrant lock. Add keeps
// each pointer once. LockList/UnlockList bracket direct access; the other operations
// lock by themselves. Any thread.
#pragma once

#include <algorithm>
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
        std::lock_guard guard(FLock);
        if (std::find(FItems.begin(), FItems.end(), item) != FItems.end()) return false;
        FItems.push_back(item);
        return true;
    }

    // Removes the first occurrence; true when it was present.
    bool Remove(T* item) {
        std::lock_guard guard(FLock);
        auto it = std::find(FItems.begin(), FItems.end(), item);
        if (it == FItems.end()) return false;
        FItems.erase(it);
        return true;
    }

    void Clear() {
        std::lock_guard guard(FLock);
        FItems.clear();
    }

    std::size_t Count() const {
        std::lock_guard guard(FLock);
        return FItems.size();
    }

    bool Contains(const T* item) const {
        std::lock_guard guard(FLock);
        return std::find(FItems.begin(), FItems.end(), item) != FItems.end();
    }

    // Enters the lock and gives the items; UnlockList leaves it again.
    std::vector<T*>& LockList() {
        FLock.Enter();
        return FItems;
    }
    void UnlockList() { FLock.Leave(); }

    // BasicLockable over the list's lock.
    void lock() { FLock.Enter(); }
    void unlock() { FLock.Leave(); }

private:
    mutable TCriticalSection FLock;
    std::vector<T*> FItems;
};

}  // namespace blinket
