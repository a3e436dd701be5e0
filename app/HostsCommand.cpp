/*
 * Runs the command in one pass: read the file, parse it, report what was left out, print the
 * block. The block alone goes to `out` and every note to `err`, so piping the output into a hosts
 * file carries no messages along.
 */
#include "app/HostsCommand.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "app/HostsBlock.h"

namespace blinket {

namespace {

// Rejected lines shown one by one before the rest are only counted, so that a
// list in a foreign format does not flood the terminal.
constexpr std::size_t kShownRejects = 10;

// The whole file, or false with errno set.
bool ReadFile(const std::string& path, std::string& text) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return false;
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        // A signal interrupted the read before any data came; try again.
        if (got < 0 && errno == EINTR) continue;
        if (got <= 0) {
            // close may overwrite errno, which the caller needs for its message.
            const int error = errno;
            ::close(fd);
            errno = error;
            // 0 is the end of the file, so an empty file succeeds; a negative count is a read
            // error, and text may then hold part of the file.
            return got == 0;
        }
        text.append(buffer, static_cast<std::size_t>(got));
    }
}

}  // namespace

int HostsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    if (arguments.size() != 1) {
        std::fputs("usage: blinket hosts FILE\n"
                   "Prints hosts lines that send every host name of the blocklist FILE to Blinket.\n",
                   err);
        return 2;
    }
    const std::string& path = arguments[0];
    std::string text;
    if (!ReadFile(path, text)) {
        std::fprintf(err, "blinket hosts: cannot read %s: %s\n", path.c_str(), std::strerror(errno));
        return 1;
    }
    const THostsList list = ParseHostsList(text);
    for (std::size_t i = 0; i < list.Rejected.size() && i < kShownRejects; ++i) {
        const THostsRejected& r = list.Rejected[i];
        std::fprintf(err, "blinket hosts: %s:%d left out (%s): %s\n", path.c_str(), r.Line, r.Reason.c_str(),
                     r.Text.c_str());
    }
    // With 25 rejects, 10 are listed and this line reports 15 more.
    if (list.Rejected.size() > kShownRejects)
        std::fprintf(err, "blinket hosts: %zu more left out\n", list.Rejected.size() - kShownRejects);
    // Stops before printing, so a list without usable names does not yield an empty BEGIN/END
    // block.
    if (list.Names.empty()) {
        std::fprintf(err, "blinket hosts: no host names in %s\n", path.c_str());
        return 1;
    }
    std::fputs(HostsBlock(list).c_str(), out);
    std::fprintf(err, "blinket hosts: %zu hosts (%d duplicates dropped); add the block to /etc/hosts, e.g. "
                      "blinket hosts %s | sudo tee -a /etc/hosts\n",
                 list.Names.size(), list.Duplicates, path.c_str());
    // Output may still sit in the stdio buffer, so a full disk or closed pipe can surface only at
    // the flush; without it the command would return 0.
    if (std::fflush(out) != 0) {
        std::fprintf(err, "blinket hosts: cannot write the block: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

}  // namespace blinket
