// Helpers for the server's integration tests: a blocking loopback client, an
// echo server, waits on conditions, and counts of this process's threads and
// descriptors.
#pragma once

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

#include "io/BkTCPConnection.h"
#include "server/BkContext.h"
#include "server/BkCustomTCPServer.h"
#include "io/BkSocketHandle.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

namespace blinket::test {

using namespace std::chrono_literals;

inline std::size_t CountEntries(const char* folder) {
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(folder)) ++count;
    return count;
}
inline std::size_t ThreadCount() { return CountEntries("/proc/self/task"); }
inline std::size_t DescriptorCount() { return CountEntries("/proc/self/fd"); }

// One blocking TCP client on 127.0.0.1.
class TestClient {
public:
    TestClient() = default;
    explicit TestClient(int port) { Connect(port); }
    ~TestClient() { Close(); }
    TestClient(const TestClient&) = delete;
    TestClient& operator=(const TestClient&) = delete;
    TestClient(TestClient&& other) noexcept : FFd(other.FFd) { other.FFd = -1; }

    bool Connect(int port) {
        Close();
        FFd = ConnectToLoopback(port);
        return FFd >= 0;
    }
    bool Connected() const { return FFd >= 0; }

    bool Send(const std::string& text) {
        return ::send(FFd, text.data(), text.size(), MSG_NOSIGNAL) ==
               static_cast<ssize_t>(text.size());
    }

    // A line without its CR LF; empty when the server closed or nothing came in time.
    std::string ReadLine(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        std::string line;
        const auto end = std::chrono::steady_clock::now() + deadline;
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                end - std::chrono::steady_clock::now());
            if (left.count() <= 0) return {};
            pollfd p{FFd, POLLIN, 0};
            if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) return {};
            char c;
            if (::recv(FFd, &c, 1, 0) != 1) return {};
            if (c == '\n') break;
            if (c != '\r') line += c;
        }
        return line;
    }

    std::string Echo(const std::string& text) {
        if (!Send(text + "\r\n")) return {};
        return ReadLine();
    }

    // True once the server has closed the connection (end of stream or reset).
    bool ClosedByServer(std::chrono::seconds deadline = std::chrono::seconds(60)) {
        pollfd p{FFd, POLLIN, 0};
        if (::poll(&p, 1, static_cast<int>(
                              std::chrono::duration_cast<std::chrono::milliseconds>(deadline).count())) <= 0)
            return false;
        char c;
        return ::recv(FFd, &c, 1, 0) <= 0;
    }

    void Close() {
        if (FFd >= 0) ::close(FFd);
        FFd = -1;
    }

private:
    int FFd = -1;
};

// A server that echoes each line it reads, on 127.0.0.1 at any free port.
class EchoServer : public TBkCustomTCPServer {
public:
    EchoServer() {
        TBkSocketHandle* binding = Bindings().Add();
        binding->IP = "127.0.0.1";
        binding->Port = 0;
        OnServe = [](TBkContext* context) {
            TBkIOHandler* io = context->ClientConnection()->IOHandler();
            io->WriteTextLine(io->ReadLine());
        };
    }
    ~EchoServer() override { SetActive(false); }

    int Port() { return Bindings().Items(0)->Port; }
};

}  // namespace blinket::test
