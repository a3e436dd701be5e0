#include "app/blocking/BlockHelperClient.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>

#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"
#include "platform/rtl/FileStream.h"

extern char** environ;

namespace blinket {

namespace {

// Writes input to fd, then closes it; a reader that stopped early is its
// business. SIGPIPE is held back in this thread meanwhile, whatever the
// process does with it: a helper (or a refused password) that ends before
// reading all must not end the program.
void Feed(int fd, const std::string& input) {
    sigset_t pipe, before;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &pipe, &before);
    // EPIPE: the helper refused and said why on stderr.
    const bool broken = !WriteAll(fd, input) && errno == EPIPE;
    ::close(fd);
    if (broken && !sigismember(&before, SIGPIPE)) {
        // The write's own SIGPIPE, pending on this thread: taken before the mask goes back.
        const timespec now{0, 0};
        while (::sigtimedwait(&pipe, nullptr, &now) < 0 && errno == EINTR) {
        }
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

std::string ReadAll(int fd) {
    std::string text;
    char buffer[4096];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        if (text.size() < 65536) text.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return text;
}

}  // namespace

TRootHelperClient::TRootHelperClient(std::string helper, std::string pkexec)
    : FHelper(std::move(helper)), FPkexec(std::move(pkexec)) {}

void TRootHelperClient::Run(const std::vector<std::string>& arguments, const std::string& input) {
    std::vector<std::string> command;
    if (::geteuid() != 0) command.push_back(FPkexec);
    command.push_back(FHelper);
    command.insert(command.end(), arguments.begin(), arguments.end());
    std::vector<char*> argv;
    for (std::string& part : command) argv.push_back(part.data());
    argv.push_back(nullptr);

    int in[2], err[2];
    if (::pipe2(in, O_CLOEXEC) != 0) throw EBlocklist("cannot start the helper: " + SysErrorMessage(errno));
    if (::pipe2(err, O_CLOEXEC) != 0) {
        const int error = errno;
        ::close(in[0]);
        ::close(in[1]);
        throw EBlocklist("cannot start the helper: " + SysErrorMessage(error));
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = 0;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(err[1]);
    if (spawned != 0) {
        ::close(in[1]);
        ::close(err[0]);
        throw EBlocklist("cannot start " + command[0] + ": " + SysErrorMessage(spawned));
    }
    Feed(in[1], input);
    std::string said = ReadAll(err[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    while (!said.empty() && said.back() == '\n') said.pop_back();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return;
    if (::geteuid() != 0 && WIFEXITED(status) && (WEXITSTATUS(status) == 126 || WEXITSTATUS(status) == 127))
        throw EBlocklist("not authorized to change the block (the password was not given); nothing changed" +
                         (said.empty() ? std::string() : ": " + TerminalSafe(said)));
    throw EBlocklist(said.empty() ? "the helper failed; the block is as it was" : TerminalSafe(said));
}

}  // namespace blinket
