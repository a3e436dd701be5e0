/*
 * Reads a whole list into memory under two bounds, a size limit and a time limit on silence,
 * whether the source is a regular file, a FIFO or another descriptor. ReadListFile opens and
 * closes the path; ReadListDescriptor does the reading in a loop that turns to poll when there may
 * be nothing to read yet.
 */
#include "app/hosts/BoundedRead.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "platform/rtl/Exception.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

namespace {

// Rounds down to whole MiB: 5242880 bytes give "5 MiB".
std::string MiB(std::size_t bytes) { return std::to_string(bytes >> 20) + " MiB"; }

}  // namespace

std::string ReadListFile(const std::string& path, std::size_t maxBytes, int idleSeconds) {
    // Non-blocking, so that opening a FIFO without a writer does not hang;
    // reads then wait in poll with a time-out.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(errno));
    TScopeEnd closer([fd] { ::close(fd); });
    return ReadListDescriptor(fd, path, maxBytes, idleSeconds);
}

std::string ReadListDescriptor(int fd, const std::string& path, std::size_t maxBytes, int idleSeconds) {
    const int flags = ::fcntl(fd, F_GETFL);
    // The flag stays set after the return, and the descriptor stays open for the caller to close.
    if (flags < 0 || ::fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0)
        throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(errno));
    struct stat info {};
    if (::fstat(fd, &info) != 0) throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(errno));
    if (S_ISDIR(info.st_mode)) throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(EISDIR));
    const std::string tooBig = path + " is larger than " + MiB(maxBytes) + "; not a blocklist";
    // Refuses a file of known size before reading it; the check in the loop covers pipes and files
    // that grow meanwhile.
    if (S_ISREG(info.st_mode) && static_cast<std::size_t>(info.st_size) > maxBytes) throw EBlocklist(tooBig);
    std::string text;
    if (S_ISREG(info.st_mode)) text.reserve(static_cast<std::size_t>(info.st_size));
    // A FIFO read before its writer has come gives an end at once: wait first.
    bool wait = S_ISFIFO(info.st_mode);
    char buffer[65536];
    for (;;) {
        if (wait) {
            pollfd ready{fd, POLLIN, 0};
            // The time-out starts afresh at each wait: with 30 seconds, a writer sending something
            // every 20 is never cut off for idling.
            const int got = ::poll(&ready, 1, idleSeconds * 1000);
            if (got == 0)
                throw EBlocklist(path + " sent nothing for " + std::to_string(idleSeconds) + " seconds; reading stopped");
            if (got < 0 && errno != EINTR) throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(errno));
            if (got < 0) continue;
        }
        // A FIFO waits before each read, other sources only after EAGAIN.
        wait = S_ISFIFO(info.st_mode);
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got == 0) return text;
        if (got > 0) {
            if (text.size() + static_cast<std::size_t>(got) > maxBytes) throw EBlocklist(tooBig);
            text.append(buffer, static_cast<std::size_t>(got));
            continue;
        }
        if (errno == EINTR) continue;
        if (errno != EAGAIN) throw EBlocklist("cannot read " + path + ": " + SysErrorMessage(errno));
        wait = true;
    }
}

}  // namespace blinket
