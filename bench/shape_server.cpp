// The thread-per-connection shape for bench/vs-nginx, with nothing of Blinket's
// own on top: what one listener thread and a worker per connection cost here.
// The listener accepts without blocking and polls only when no client waits; it
// hands each socket to a parked worker through a mutex and a condition variable
// (starting a worker when none is parked). The worker receives (blocking) until
// the blank line, answers with one send, closes or goes on as bench_answer.h
// says, and parks again.
//
//     shape_server IMAGE [PORT]     prints "Shape server listening on 127.0.0.1:PORT"
//
// Ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "bench_answer.h"

namespace {

std::string closeAnswer, keepAnswer;
std::mutex lock;
std::condition_variable accepted;
std::deque<int> waiting;  // accepted sockets no worker has taken yet
std::size_t parked = 0;

// One connection's requests, each answered when its blank line has come.
void Serve(int fd) {
    std::string in;
    char buffer[4096];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) {
        in.append(buffer, static_cast<std::size_t>(n));
        for (std::size_t end; (end = in.find("\r\n\r\n")) != std::string::npos;) {
            const bool keep = bench::KeepsAlive(in.substr(0, end + 2));
            const std::string& answer = keep ? keepAnswer : closeAnswer;
            if (::send(fd, answer.data(), answer.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(answer.size()) ||
                !keep) {
                ::close(fd);
                return;
            }
            in.erase(0, end + 4);
        }
    }
    ::close(fd);
}

void Work() {
    for (;;) {
        std::unique_lock guard(lock);
        ++parked;
        accepted.wait(guard, [] { return !waiting.empty(); });
        --parked;
        const int fd = waiting.front();
        waiting.pop_front();
        guard.unlock();
        Serve(fd);
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: shape_server IMAGE [PORT]\n");
        return 2;
    }
    if (!bench::LoadAnswers(argv[1], closeAnswer, keepAnswer)) {
        std::fprintf(stderr, "shape_server: cannot read %s\n", argv[1]);
        return 1;
    }
    const int listener = bench::ListenOnLoopback("shape_server", "Shape server", argc > 2 ? std::atoi(argv[2]) : 0);
    if (listener < 0) return 1;
    const int one = 1;

    for (;;) {
        const int client = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (client < 0) {
            if (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR && errno != ECONNABORTED) return 1;
            pollfd wait{listener, POLLIN, 0};
            ::poll(&wait, 1, -1);
            continue;
        }
        ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
        std::lock_guard guard(lock);
        waiting.push_back(client);
        if (waiting.size() > parked)
            std::thread(Work).detach();
        else
            accepted.notify_one();
    }
}
