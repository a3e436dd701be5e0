// The machine's limit for bench/vs-nginx: the least a server can do per request
// here. One thread, one epoll loop, non-blocking sockets; every request whose
// header block is complete gets the same answer, the image file given on the
// command line as image/gif, keeping the connection as bench_answer.h says.
// No request body, no pipelining limits, no time-outs:
// a yardstick, not a server.
//
//     limit_server IMAGE [PORT]     prints "Limit server listening on 127.0.0.1:PORT"
//
// Ends on SIGTERM or SIGINT.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <unordered_map>

#include "bench_answer.h"

namespace {

struct Connection {
    std::string In;
    std::string Out;
    bool CloseAfterWrite = false;
    bool WatchingOut = false;  // EPOLLOUT is asked for
};

// Sends what is queued; false when the connection is to be closed now (its
// last answer has gone, or the send failed).
bool Flush(int fd, Connection& c) {
    while (!c.Out.empty()) {
        const ssize_t n = ::send(fd, c.Out.data(), c.Out.size(), MSG_NOSIGNAL);
        if (n < 0) return errno == EAGAIN || errno == EWOULDBLOCK;
        c.Out.erase(0, static_cast<std::size_t>(n));
    }
    return !c.CloseAfterWrite;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 2) {
        std::fprintf(stderr, "usage: limit_server IMAGE [PORT]\n");
        return 2;
    }
    std::string closeAnswer, keepAnswer;
    if (!bench::LoadAnswers(argv[1], closeAnswer, keepAnswer)) {
        std::fprintf(stderr, "limit_server: cannot read %s\n", argv[1]);
        return 1;
    }

    const int listener = bench::ListenOnLoopback("limit_server", "Limit server", argc > 2 ? std::atoi(argv[2]) : 0);
    if (listener < 0) return 1;
    const int one = 1;

    const int poller = ::epoll_create1(EPOLL_CLOEXEC);
    epoll_event event{};
    event.events = EPOLLIN;
    event.data.fd = listener;
    ::epoll_ctl(poller, EPOLL_CTL_ADD, listener, &event);
    std::unordered_map<int, Connection> connections;
    epoll_event ready[256];
    char buffer[16384];
    for (;;) {
        const int count = ::epoll_wait(poller, ready, 256, -1);
        if (count < 0 && errno != EINTR) return 1;
        for (int i = 0; i < count; ++i) {
            const int fd = ready[i].data.fd;
            if (fd == listener) {
                for (int client; (client = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC)) >= 0;) {
                    ::setsockopt(client, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
                    epoll_event e{};
                    e.events = EPOLLIN;
                    e.data.fd = client;
                    ::epoll_ctl(poller, EPOLL_CTL_ADD, client, &e);
                    connections[client];
                }
                continue;
            }
            Connection& c = connections[fd];
            bool peerDone = false;
            if ((ready[i].events & (EPOLLIN | EPOLLHUP | EPOLLERR)) != 0) {
                for (;;) {
                    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
                    if (n > 0) {
                        c.In.append(buffer, static_cast<std::size_t>(n));
                        continue;
                    }
                    if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) peerDone = true;
                    break;
                }
                for (std::size_t end; !c.CloseAfterWrite && (end = c.In.find("\r\n\r\n")) != std::string::npos;) {
                    const bool keep = bench::KeepsAlive(c.In.substr(0, end + 2));
                    c.Out += keep ? keepAnswer : closeAnswer;
                    c.CloseAfterWrite = !keep;
                    c.In.erase(0, end + 4);
                }
            }
            if (!Flush(fd, c) || peerDone) {
                ::close(fd);
                connections.erase(fd);
                continue;
            }
            if (c.WatchingOut != !c.Out.empty()) {
                c.WatchingOut = !c.Out.empty();
                epoll_event e{};
                e.events = c.WatchingOut ? EPOLLIN | EPOLLOUT : EPOLLIN;
                e.data.fd = fd;
                ::epoll_ctl(poller, EPOLL_CTL_MOD, fd, &e);
            }
        }
    }
}
