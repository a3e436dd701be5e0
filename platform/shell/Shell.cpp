#include "platform/shell/Shell.h"

#include <fcntl.h>
#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>

namespace blinket {

namespace {

std::atomic<std::FILE*> gConsole{nullptr};

// Starts "xdg-open target" without waiting for it and without leaving a zombie:
// the child forks the opener and exits at once. Only async-signal-safe calls
// run between fork and exec.
void Launch(const std::string& target) {
    if (std::FILE* console = gConsole.load()) {
        std::fprintf(console, "%s\n", target.c_str());
        std::fflush(console);
        return;
    }
    const char* argv[] = {"xdg-open", target.c_str(), nullptr};
    const pid_t child = ::fork();
    if (child < 0) return;
    if (child == 0) {
        if (::fork() == 0) {
            const int null = ::open("/dev/null", O_RDWR);
            if (null >= 0) {
                ::dup2(null, 0);
                ::dup2(null, 1);
                ::dup2(null, 2);
            }
            ::setsid();
            ::execvp(argv[0], const_cast<char* const*>(argv));
            ::_exit(127);
        }
        ::_exit(0);
    }
    int status;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
}

}  // namespace

void ShellOpenAddress(const std::string& address) {
    Launch(address.find("://") == std::string::npos ? "http://" + address : address);
}

void ShellOpenTextFile(const std::string& path) { Launch(path); }

void ShellTrimWorkingSet() { ::malloc_trim(0); }

void ShellSetConsole(std::FILE* console) { gConsole.store(console); }

}  // namespace blinket
