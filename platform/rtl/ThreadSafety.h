// The thread rules in a form clang checks (-Wthread-safety): which lock guards
// a member, which functions take, give back or need a lock. Other compilers
// see nothing. Any thread.
#pragma once

#if defined(__clang__)
#define BK_THREAD_ANNOTATION(x) __attribute__((x))
#else
#define BK_THREAD_ANNOTATION(x)
#endif

// A class that is a lock.
#define BK_CAPABILITY(name) BK_THREAD_ANNOTATION(capability(name))
// A class whose objects hold a lock for their lifetime.
#define BK_SCOPED_CAPABILITY BK_THREAD_ANNOTATION(scoped_lockable)
// A member read or written only while the lock is held.
#define BK_GUARDED_BY(lock) BK_THREAD_ANNOTATION(guarded_by(lock))
// A function that takes, tries to take, or gives back the lock(s).
#define BK_ACQUIRE(...) BK_THREAD_ANNOTATION(acquire_capability(__VA_ARGS__))
#define BK_TRY_ACQUIRE(...) BK_THREAD_ANNOTATION(try_acquire_capability(__VA_ARGS__))
#define BK_RELEASE(...) BK_THREAD_ANNOTATION(release_capability(__VA_ARGS__))
// A function called only while the lock is held.
#define BK_REQUIRES(...) BK_THREAD_ANNOTATION(requires_capability(__VA_ARGS__))
// A function that returns the lock it names.
#define BK_RETURN_CAPABILITY(lock) BK_THREAD_ANNOTATION(lock_returned(lock))
// A function the analysis leaves out: one that enters a lock it already holds
// on purpose (the analysis does not know re-entrant locks).
#define BK_NO_THREAD_SAFETY_ANALYSIS BK_THREAD_ANNOTATION(no_thread_safety_analysis)
