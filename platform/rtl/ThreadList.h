// TThreadList<T>: a list of pointers (not owned) behind a re-entrant lock. Add keeps
// each pointer once. Snapshot copies the items; TLocked (or LockList/UnlockList)
// brackets direct access; the other operations lock by themselves. The items
// are guarded by the lock for clang's thread-safety analysis. Any thread.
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
        const TCriticalSection::TLock guard(FLock);
        if (std::find(FItems.begin(), FItems.end(), item) != FItems.end()) return false;
        FItems.push_back(item);
        return true;
    }

    // Removes the first occurrence; true when it was present.
    bool Remove(T* item) {
        const TCriticalSection::TLock guard(FLock);
        auto it = std::find(FItems.begin(), FItems.end(), item);
        if (it == FItems.end()) return false;
        FItems.erase(it);
        return true;
    }

    void Clear() {
        const TCriticalSection::TLock guard(FLock);
        FItems.clear();
    }

    std::size_t Count() const {
        const TCriticalSection::TLock guard(FLock);
        return FItems.size();
    }

    bool Contains(const T* item) const {
        const TCriticalSection::TLock guard(FLock);
        return std::find(FItems.begin(), FItems.end(), item) != FItems.end();
    }

    // A copy of the items, taken under the lock.
    std::vector<T*> Snapshot() const {
        const TCriticalSection::TLock guard(FLock);
        return FItems;
    }

    // Enters the lock and gives the items; UnlockList leaves it again.
    std::vector<T*>& LockList() BK_ACQUIRE(FLock) {
        FLock.Enter();
        return FItems;
    }
    void UnlockList() BK_RELEASE(FLock) { FLock.Leave(); }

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
    mutable TCriticalSection FLock;
    std::vector<T*> FItems BK_GUARDED_BY(FLock);
};

}  // namespace blinket
