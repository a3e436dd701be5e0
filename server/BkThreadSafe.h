// Small locked building blocks of the server: TBkThreadSafe (one lock),
// TBkThreadSafeInteger (a counter changed under that lock) and
// TBkThreadSafeList (a locked pointer list with a count query). Public; any thread.
#pragma once

#include <cstdint>

#include "Lib/System/BkGlobal.h"
#include "platform/rtl/ThreadList.h"

namespace blinket {

class TBkThreadSafe {
public:
    TBkThreadSafe() = default;
    TBkThreadSafe(const TBkThreadSafe&) = delete;
    TBkThreadSafe& operator=(const TBkThreadSafe&) = delete;
    virtual ~TBkThreadSafe() = default;

    // Any thread; re-entrant.
    void Lock() BK_ACQUIRE(FCriticalSection) { FCriticalSection.Enter(); }
    void Unlock() BK_RELEASE(FCriticalSection) { FCriticalSection.Leave(); }

protected:
    TBkCriticalSection FCriticalSection;
};

class TBkThreadSafeInteger : public TBkThreadSafe {
public:
    // Any thread; each takes the lock.
    std::int32_t Value();
    void SetValue(std::int32_t value);
    // Change the value by one and return the value it had before; EIntOverflow
    // instead of wrapping.
    std::int32_t AddOne();
    std::int32_t SubtractOne();

private:
    std::int32_t FValue BK_GUARDED_BY(FCriticalSection) = 0;
};

// True when list holds fewer than n items, counted under the list's lock; a
// missing list counts as empty. Any thread; takes the list's lock.
template <class T>
bool HasFewerThan(const TThreadList<T>* list, std::uint64_t n) {
    return list == nullptr || list->Count() < n;
}

template <class T>
class TBkThreadSafeList : public TThreadList<T> {
public:
    // Any thread; takes the list's lock.
    bool HasFewerThan(std::uint64_t n) const { return blinket::HasFewerThan<T>(this, n); }
};

}  // namespace blinket
