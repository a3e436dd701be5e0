// TCriticalSection: a re-entrant lock (the holder may enter again), and
// TCriticalSection::TLock, which holds one for a scope. Both are known to
// clang's thread-safety analysis, so members marked BK_GUARDED_BY a critical
// section are only touched while it is held. Any thread. Non-copyable.
#pragma once

#include <mutex>

#include "platform/rtl/ThreadSafety.h"

namespace blinket {

class BK_CAPABILITY("critical section") TCriticalSection {
public:
    TCriticalSection() = default;
    TCriticalSection(const TCriticalSection&) = delete;
    TCriticalSection& operator=(const TCriticalSection&) = delete;

    void Enter() BK_ACQUIRE() { FMutex.lock(); }
    void Leave() BK_RELEASE() { FMutex.unlock(); }
    bool TryEnter() BK_TRY_ACQUIRE(true) { return FMutex.try_lock(); }

    // BasicLockable, so std::lock_guard / std::unique_lock work on it.
    void lock() BK_ACQUIRE() { Enter(); }
    void unlock() BK_RELEASE() { Leave(); }
    bool try_lock() BK_TRY_ACQUIRE(true) { return TryEnter(); }

    // Holds the section from construction to destruction; BasicLockable
    // itself, so that a condition_variable_any can let go of it while it waits.
    class BK_SCOPED_CAPABILITY TLock {
    public:
        explicit TLock(TCriticalSection& section) BK_ACQUIRE(section) : FSection(section) { FSection.Enter(); }
        ~TLock() BK_RELEASE() { FSection.Leave(); }
        TLock(const TLock&) = delete;
        TLock& operator=(const TLock&) = delete;

        void lock() BK_ACQUIRE() { FSection.Enter(); }
        void unlock() BK_RELEASE() { FSection.Leave(); }

    private:
        TCriticalSection& FSection;
    };

private:
    std::recursive_mutex FMutex;
};

}  // namespace blinket
