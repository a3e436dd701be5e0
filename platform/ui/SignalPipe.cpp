/*
 * Carries signals from an asynchronous handler to ordinary code: OnSignal writes the signal number
 * as one byte, and ReadPending later drains the bytes. The handler receives no object, so it finds
 * the write end through the atomic gWriteFd, which also marks whether an instance exists.
 */
#include "platform/ui/SignalPipe.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

std::atomic<int> gWriteFd{-1};
constexpr int kSignals[] = {SIGUSR1, SIGINT, SIGTERM};

extern "C" void OnSignal(int signal) {
    // The write may change errno, and the interrupted code may be about to read it.
    const int savedErrno = errno;
    const int fd = gWriteFd.load();
    if (fd >= 0) {
        const unsigned char byte = static_cast<unsigned char>(signal);
        // A full pipe already holds enough wake-ups; the byte may be dropped.
        [[maybe_unused]] const ssize_t written = ::write(fd, &byte, 1);
    }
    errno = savedErrno;
}

}  // namespace

TSignalPipe::TSignalPipe() {
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) RaiseLastOSError("pipe2");
    int expected = -1;
    // Succeeds only while the slot holds -1, and runs before the handlers are installed, so a
    // second instance fails without disturbing the first.
    if (!gWriteFd.compare_exchange_strong(expected, fds[1])) {
        ::close(fds[0]);
        ::close(fds[1]);
        throw EThread("A signal pipe is already installed");
    }
    FReadFd = fds[0];
    FWriteFd = fds[1];
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
}

TSignalPipe::~TSignalPipe() {
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    // Handlers are reset before the descriptor is withdrawn and the pipe closed, so later signals
    // no longer reach OnSignal.
    for (int signal : kSignals) ::sigaction(signal, &action, nullptr);
    gWriteFd.store(-1);
    ::close(FReadFd);
    ::close(FWriteFd);
}

std::vector<int> TSignalPipe::ReadPending() {
    std::vector<int> signals;
    unsigned char buffer[64];
    for (;;) {
        const ssize_t got = ::read(FReadFd, buffer, sizeof buffer);
        // An empty pipe ends the loop with -1 instead of blocking, because of O_NONBLOCK.
        if (got <= 0) break;
        for (ssize_t i = 0; i < got; ++i) signals.push_back(buffer[i]);
    }
    return signals;
}

}  // namespace blinket
