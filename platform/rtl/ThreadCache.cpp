#include "platform/rtl/ThreadCache.h"

#include <linux/futex.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>
#include <cstring>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

// A parked thread's wake-up word: idle, asleep in the kernel, or handed
// something (a job or the exit). One futex call a side per hand-over, and
// none for the poster when the thread has not gone to sleep yet.
constexpr std::uint32_t kIdle = 0, kSleeping = 1, kPosted = 2;

void FutexWait(std::atomic<std::uint32_t>& word, std::uint32_t expected, const timespec* timeout) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, timeout,
              nullptr, 0);
}

void FutexWake(std::atomic<std::uint32_t>& word) {
    ::syscall(SYS_futex, reinterpret_cast<std::uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
}

}  // namespace

struct TThreadCache::Worker {
    pthread_t Handle{};
    // Job, Name and Exit are written by the thread that took the worker off the
    // idle list (or by Trim) before Signal becomes kPosted, read after.
    std::atomic<std::uint32_t> Signal{kIdle};
    std::function<void()> Job;
    std::string Name;  // the job's name; empty: the process's
    bool Exit = false;
};

namespace {
// What the OS holds for the calling thread, so that unchanged settings cost no call.
thread_local pid_t tlsTid = 0;
thread_local bool tlsNameKnown = false;  // a new thread inherits its creator's name
thread_local char tlsName[16] = {};
thread_local bool tlsPriorityChanged = false;
}  // namespace

pid_t TThreadCache::CurrentThreadId() {
    if (tlsTid == 0) tlsTid = gettid();
    return tlsTid;
}

void TThreadCache::NameCurrentThread(const std::string& name) {
    char wanted[16] = {};
    name.copy(wanted, sizeof wanted - 1);
    if (tlsNameKnown && std::strcmp(wanted, tlsName) == 0) return;
    pthread_setname_np(pthread_self(), wanted);
    std::memcpy(tlsName, wanted, sizeof tlsName);
    tlsNameKnown = true;
}

void TThreadCache::NotePriorityChanged() { tlsPriorityChanged = true; }

TThreadCache& TThreadCache::Instance() {
    // Never destroyed: parked threads may still wait on its lock at process exit.
    static TThreadCache* instance = new TThreadCache();
    return *instance;
}

TThreadCache::TThreadCache() {
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(CurrentThreadId()));
    FBaseNice = errno == 0 ? nice : 0;
    if (pthread_getname_np(pthread_self(), FBaseName, sizeof FBaseName) != 0) FBaseName[0] = 0;
}

void TThreadCache::Run(std::function<void()> job, const std::string& name) {
    std::unique_lock guard(FLock);
    if (!FIdle.empty()) {
        Worker* worker = FIdle.back();
        FIdle.pop_back();
        guard.unlock();
        // Off the idle list the worker is ours alone until it sees the post.
        worker->Job = std::move(job);
        worker->Name = name;
        Post(worker);
        return;
    }
    guard.unlock();

    auto* worker = new Worker;
    worker->Job = std::move(job);
    worker->Name = name;
    pthread_attr_t attr;
    pthread_attr_init(&attr);
    pthread_attr_setstacksize(&attr, StackSize);
    const int rc = pthread_create(&worker->Handle, &attr, &TThreadCache::ThreadMain, worker);
    pthread_attr_destroy(&attr);
    if (rc != 0) {
        delete worker;
        throw EOSError(rc, "Cannot create thread");
    }
    guard.lock();
    ++FCreated;
}

void* TThreadCache::ThreadMain(void* arg) {
    Instance().Loop(static_cast<Worker*>(arg));
    return nullptr;
}

void TThreadCache::Loop(Worker* worker) {
    for (;;) {
        NameCurrentThread(worker->Name.empty() ? std::string(FBaseName) : worker->Name);
        worker->Job();
        worker->Job = nullptr;
        const bool reusable = ResetThreadState();

        std::chrono::milliseconds timeout;
        {
            std::lock_guard guard(FLock);
            if (!reusable || FIdle.size() >= FCapacity) break;
            worker->Signal.store(kIdle, std::memory_order_relaxed);
            FIdle.push_back(worker);
            timeout = FIdleTimeout;
        }
        if (!AwaitPost(worker, timeout)) break;  // idle too long
        if (worker->Exit) return;                // Trim joins and frees us
    }
    pthread_detach(pthread_self());
    delete worker;
}

void TThreadCache::Post(Worker* worker) {
    if (worker->Signal.exchange(kPosted, std::memory_order_acq_rel) == kSleeping) FutexWake(worker->Signal);
}

bool TThreadCache::AwaitPost(Worker* worker, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    bool taken = false;  // timed out, but a poster had already taken us off the idle list
    for (;;) {
        std::uint32_t state = worker->Signal.load(std::memory_order_acquire);
        if (state == kPosted) return true;
        if (state == kIdle &&
            !worker->Signal.compare_exchange_strong(state, kSleeping, std::memory_order_acq_rel))
            continue;  // posted meanwhile
        if (taken) {
            FutexWait(worker->Signal, kSleeping, nullptr);  // the post is on its way
            continue;
        }
        const auto left = deadline - std::chrono::steady_clock::now();
        if (left <= std::chrono::steady_clock::duration::zero()) {
            std::lock_guard guard(FLock);
            const auto it = std::find(FIdle.begin(), FIdle.end(), worker);
            if (it != FIdle.end()) {
                FIdle.erase(it);
                return false;
            }
            taken = true;
            continue;
        }
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(left).count();
        const timespec wait{static_cast<time_t>(ns / 1000000000), static_cast<long>(ns % 1000000000)};
        FutexWait(worker->Signal, kSleeping, &wait);
    }
}

bool TThreadCache::ResetThreadState() {
    // Nothing of one user's settings may reach the next. The name is set afresh
    // for each job; a changed priority goes back to the process's own here, and
    // one the OS won't restore retires the thread.
    if (!tlsPriorityChanged) return true;
    tlsPriorityChanged = false;
    const auto tid = static_cast<id_t>(CurrentThreadId());
    errno = 0;
    const int nice = getpriority(PRIO_PROCESS, tid);
    if (errno != 0) return false;
    return nice == FBaseNice || setpriority(PRIO_PROCESS, tid, FBaseNice) == 0;
}

void TThreadCache::SetCapacity(std::size_t capacity) {
    {
        std::lock_guard guard(FLock);
        FCapacity = capacity;
    }
    TrimTo(capacity);
}

std::size_t TThreadCache::Capacity() const {
    std::lock_guard guard(FLock);
    return FCapacity;
}

void TThreadCache::SetIdleTimeout(std::chrono::milliseconds timeout) {
    std::lock_guard guard(FLock);
    FIdleTimeout = timeout;
}

std::size_t TThreadCache::IdleCount() const {
    std::lock_guard guard(FLock);
    return FIdle.size();
}

std::uint64_t TThreadCache::ThreadsCreated() const {
    std::lock_guard guard(FLock);
    return FCreated;
}

void TThreadCache::Trim() { TrimTo(0); }

void TThreadCache::TrimTo(std::size_t keep) {
    std::vector<Worker*> leaving;
    {
        std::lock_guard guard(FLock);
        while (FIdle.size() > keep) {
            leaving.push_back(FIdle.front());  // the longest idle go first
            FIdle.erase(FIdle.begin());
        }
        for (Worker* worker : leaving) worker->Exit = true;
    }
    for (Worker* worker : leaving) Post(worker);
    for (Worker* worker : leaving) {
        pthread_join(worker->Handle, nullptr);
        delete worker;
    }
}

}  // namespace blinket
