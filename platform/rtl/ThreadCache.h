// TThreadCache: the process-wide cache of parked OS threads behind TThread.
// Run hands a job to an idle thread, creating one only when none is idle; a thread
// whose job ended is parked again, up to Capacity, and ends after IdleTimeout
// unused. Every job starts under the name it asks for (the process's own when
// none) and at the process's priority: the OS is asked only for what differs
// from the thread's current state. Internal to the runtime; tests and
// benchmarks use the counters and Trim. Any thread.
#pragma once

#include <pthread.h>
#include <sys/types.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace blinket {

class TThreadCache {
public:
    // Stack size of every cached thread: small, so that thousands fit in memory.
    static constexpr std::size_t StackSize =
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
        2 * 1024 * 1024;  // the sanitizers' frames are several times larger
#else
        256 * 1024;
#endif

    static TThreadCache& Instance();

    // Runs job on an OS thread named name (at most 15 bytes; empty: the
    // process's name); raises EOSError when the OS cannot create one. The job
    // must not throw.
    void Run(std::function<void()> job, const std::string& name = {});

    // Calling thread (a job's). Renames it, skipping the OS call when it already
    // carries that name; jobs rename themselves only through this.
    static void NameCurrentThread(const std::string& name);
    // Calling thread (a job's): its priority was changed and is to be restored
    // when the job ends.
    static void NotePriorityChanged();
    // The calling thread's kernel id, asked of the OS once per thread.
    static pid_t CurrentThreadId();

    // Most idle threads kept parked; 0 switches caching off.
    void SetCapacity(std::size_t capacity);
    std::size_t Capacity() const;
    void SetIdleTimeout(std::chrono::milliseconds timeout);

    std::size_t IdleCount() const;
    // OS threads created so far, for measuring reuse.
    std::uint64_t ThreadsCreated() const;

    // Ends every idle thread and waits until each has exited.
    void Trim();

private:
    struct Worker;

    TThreadCache();
    static void* ThreadMain(void* arg);
    void Loop(Worker* worker);
    // Hands what was set in worker (a job, or the exit) over and wakes it.
    static void Post(Worker* worker);
    // Parked: waits for a post; false after timeout unused (then off the idle list).
    bool AwaitPost(Worker* worker, std::chrono::milliseconds timeout);
    // After a job: false when a changed priority cannot be restored.
    bool ResetThreadState();
    // Ends idle threads beyond keep and waits until they have exited.
    void TrimTo(std::size_t keep);

    mutable std::mutex FLock;
    std::vector<Worker*> FIdle;
    // Room for every connection the descriptor limit allows: when thousands of
    // workers end at once (the server switched off with them open), parking
    // costs nothing, while tearing each thread down costs an unmapping of its
    // stack that every core must follow. The idle timeout returns them later.
    std::size_t FCapacity = 16384;
    std::chrono::milliseconds FIdleTimeout{30000};
    std::uint64_t FCreated = 0;
    int FBaseNice = 0;
    char FBaseName[16] = {};
};

}  // namespace blinket
