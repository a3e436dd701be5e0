#include "platform/shell/Command.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>

extern char** environ;

namespace blinket {

namespace {

// More than any answer a settings tool gives; the rest is dropped.
constexpr std::size_t kMaxCollected = 1 << 20;

void CloseBoth(int pipe[2]) {
    for (int i = 0; i < 2; ++i)
        if (pipe[i] >= 0) ::close(pipe[i]);
}

}  // namespace

TCommandResult RunCommand(const std::vector<std::string>& arguments, const std::string& input, int timeoutSeconds) {
    TCommandResult result;
    if (arguments.empty()) {
        result.Error = "no program named";
        return result;
    }
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0 || ::pipe2(err, O_CLOEXEC) != 0) {
        result.Error = std::string("cannot make a pipe: ") + std::strerror(errno);
        CloseBoth(in);
        CloseBoth(out);
        CloseBoth(err);
        return result;
    }
    std::vector<char*> argv;
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, in[0], STDIN_FILENO);
    posix_spawn_file_actions_adddup2(&actions, out[1], STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, err[1], STDERR_FILENO);
    pid_t child = -1;
    const int spawned = ::posix_spawnp(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(in[0]);
    ::close(out[1]);
    ::close(err[1]);
    if (spawned != 0) {
        result.Error = "cannot start " + arguments[0] + ": " + std::strerror(spawned);
        ::close(in[1]);
        ::close(out[0]);
        ::close(err[0]);
        return result;
    }
    // Feed the input and read both outputs at once, so that neither side
    // waits for the other with a full pipe.
    std::size_t fed = 0;
    int inFd = in[1];
    if (input.empty()) {
        ::close(inFd);
        inFd = -1;
    } else {
        ::fcntl(inFd, F_SETFL, O_NONBLOCK);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(timeoutSeconds);
    bool timedOut = false;
    int open = 2;
    pollfd fds[3] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}, {inFd, POLLOUT, 0}};
    std::string* sinks[2] = {&result.Output, &result.Error};
    while (open > 0) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            timedOut = true;
            break;
        }
        fds[2].fd = inFd;
        const int ready = ::poll(fds, 3, static_cast<int>(left.count()));
        if (ready < 0 && errno == EINTR) continue;
        if (ready < 0) break;
        for (int i = 0; i < 2; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t got = ::read(fds[i].fd, buffer, sizeof buffer);
            if (got > 0) {
                if (sinks[i]->size() < kMaxCollected) sinks[i]->append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                ::close(fds[i].fd);
                fds[i].fd = -1;
                --open;
            }
        }
        if (inFd >= 0 && fds[2].revents != 0) {
            const ssize_t put = ::write(inFd, input.data() + fed, input.size() - fed);
            if (put > 0) fed += static_cast<std::size_t>(put);
            // A program that stops reading (or has gone) gets no more.
            if (fed == input.size() || (put < 0 && errno != EAGAIN && errno != EINTR)) {
                ::close(inFd);
                inFd = -1;
            }
        }
    }
    if (inFd >= 0) ::close(inFd);
    for (int i = 0; i < 2; ++i)
        if (fds[i].fd >= 0) ::close(fds[i].fd);
    if (timedOut) ::kill(child, SIGKILL);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (timedOut) {
        result.Error = arguments[0] + " did not finish within " + std::to_string(timeoutSeconds) + " seconds";
        result.Status = -1;
    } else if (WIFEXITED(status)) {
        result.Status = WEXITSTATUS(status);
    } else {
        result.Error += arguments[0] + " ended by signal " + std::to_string(WTERMSIG(status));
        result.Status = -1;
    }
    return result;
}

}  // namespace blinket
