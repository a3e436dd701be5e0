// Test helper: a listening binding on 127.0.0.1 (any port) and plain client
// sockets connected to it, for tests over real loopback connections.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <string>

#include "io/BkSocketHandle.h"
#include "tests/support/WaitUntil.h"

namespace blinket::test {

class Listener {
public:
    Listener() {
        Binding.IP = "127.0.0.1";
        Binding.OpenSocket(SOCK_STREAM);
        Binding.BindLocal();
        Binding.BeginListening(15);
    }
    TBkSocketHandle Binding;
};

// A client socket connected to the listener; closed on destruction.
class Client {
public:
    explicit Client(const Listener& listener) {
        Fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(listener.Binding.Port));
        inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
        if (::connect(Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
            ::close(Fd);
            Fd = -1;
        }
    }
    ~Client() { Close(); }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Send(const std::string& text) const {
        std::size_t done = 0;
        while (done < text.size()) {
            const ssize_t n = ::send(Fd, text.data() + done, text.size() - done, MSG_NOSIGNAL);
            if (n <= 0) return;
            done += static_cast<std::size_t>(n);
        }
    }
    // Reads until count bytes came or the peer closed.
    std::string Receive(std::size_t count) const {
        std::string text;
        char chunk[4096];
        while (text.size() < count) {
            const ssize_t n = ::recv(Fd, chunk, std::min(sizeof chunk, count - text.size()), 0);
            if (n <= 0) break;
            text.append(chunk, static_cast<std::size_t>(n));
        }
        return text;
    }
    // Everything until the peer closes.
    std::string ReceiveAll() const { return Receive(static_cast<std::size_t>(-1)); }
    void Close() {
        if (Fd >= 0) ::close(Fd);
        Fd = -1;
    }
    std::int32_t LocalPort() const {
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(Fd, reinterpret_cast<sockaddr*>(&local), &length);
        return ntohs(local.sin_port);
    }

    int Fd = -1;
};

// Waits until the thread with that id sleeps in the kernel, as it does when
// blocked in poll, recv or send; false when it never does.
inline bool WaitUntilSleeping(pid_t tid) {
    const std::string path = "/proc/self/task/" + std::to_string(tid) + "/stat";
    return WaitUntil([&] {
        std::ifstream file(path);
        std::string stat((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        const std::size_t close = stat.rfind(')');
        return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] == 'S';
    });
}

}  // namespace blinket::test
