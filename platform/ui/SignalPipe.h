// TSignalPipe: turns SIGUSR1, SIGINT and SIGTERM into bytes on a pipe (the
// self-pipe), so that the UI thread handles them in its loop rather than in a
// signal handler. One per process. Construct and destroy on the UI thread;
// Fd and ReadPending are UI-thread operations.
#pragma once

#include <vector>

namespace blinket {

class TSignalPipe {
public:
    // Installs the handlers. EOSError when the pipe cannot be made; EThread when
    // another TSignalPipe exists.
    TSignalPipe();
    // Restores the default handlers and closes the pipe.
    ~TSignalPipe();
    TSignalPipe(const TSignalPipe&) = delete;
    TSignalPipe& operator=(const TSignalPipe&) = delete;

    // Readable while signals are pending.
    int Fd() const { return FReadFd; }
    // The signals received since the last call, in order; never blocks.
    std::vector<int> ReadPending();

private:
    int FReadFd = -1;
    int FWriteFd = -1;
};

}  // namespace blinket
