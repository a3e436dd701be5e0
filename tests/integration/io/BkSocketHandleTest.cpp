/*
 * Drives the socket handle over real loopback connections: binding, accepting, port ranges,
 * sending, receiving, time-outs and release from another thread. A handle goes through a fixed
 * order: its address fields are set, OpenSocket makes the descriptor, BindLocal or TryBindOnce
 * binds it and stores the port obtained in Port, BeginListening makes it a listener, and
 * AcceptFrom fills a second, empty handle from it. In the tests with threads the blocked thread
 * publishes its kernel thread id, and the main thread waits until that id sleeps before it
 * releases the handle or sends.
 */
#include "io/BkSocketHandle.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/time.h>

#include <atomic>
#include <cerrno>
#include <memory>
#include <thread>
#include <vector>

#include "LoopbackPair.h"
#include "io/BkIOExceptions.h"
#include "io/BkSocketHandles.h"

using namespace blinket;
using namespace blinket::test;

namespace {

// A bound and listening socket on 127.0.0.1:port, or none when the port is taken.
std::unique_ptr<TBkSocketHandle> Occupy(std::int32_t port) {
    // The caller holds the returned pointer for as long as the port is to stay taken.
    auto binding = std::make_unique<TBkSocketHandle>();
    binding->IP = "127.0.0.1";
    binding->Port = port;
    binding->OpenSocket(SOCK_STREAM);
    // TryBindOnce answers false for a failed bind where BindLocal raises, so a taken port is an
    // ordinary result here.
    if (!binding->TryBindOnce()) return nullptr;
    binding->BeginListening(1);
    return binding;
}

// The lowest of three consecutive free ports.
std::int32_t FreeRangeOfThree() {
    // Tries 31000, 31097, 31194 and so on; the last base is 59906, so the highest port touched is
    // 59908.
    for (std::int32_t base = 31000; base < 60000; base += 97) {
        // All three handles are held at the same moment, which proves the ports free together.
        // They go at the end of the round, so the caller can bind the same numbers itself.
        auto a = Occupy(base), b = Occupy(base + 1), c = Occupy(base + 2);
        if (a && b && c) return base;
    }
    // 0 means that no base worked; it cannot be mistaken for a result, since bases start at 31000.
    return 0;
}

// F_GETFD only reads the descriptor's flags, so asking changes nothing. EBADF alone counts as
// closed. The system hands out closed numbers again, so ask before anything else opens a
// descriptor.
bool DescriptorIsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF; }

}  // namespace

TEST(BkSocketHandle, BindsAnyPortAndAcceptsWithBothNames) {
    Listener listener;
    // Listener names no port, so a positive number shows that the one chosen by the system was
    // read back after the bind.
    EXPECT_GT(listener.Binding.Port, 0);
    EXPECT_EQ(listener.Binding.IP, "127.0.0.1");
    Client client(listener);
    ASSERT_GE(client.Fd, 0);
    // The kernel completes the connection before anyone accepts it, so the listener turns readable
    // by itself; ten seconds only bound the wait.
    ASSERT_TRUE(listener.Binding.SelectReadable(10000));
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    EXPECT_TRUE(accepted.HasSocket());
    EXPECT_EQ(accepted.IP, "127.0.0.1");
    // An accepted socket shares its listener's port; connections differ by the peer's address and
    // port.
    EXPECT_EQ(accepted.Port, listener.Binding.Port);
    EXPECT_EQ(accepted.PeerIP, "127.0.0.1");
    EXPECT_EQ(accepted.PeerPort, client.LocalPort());
}

TEST(BkSocketHandle, AcceptedNamesForEveryListenerAndClientAddress) {
    struct Case {
        const char* listenIP;  // "" listens on every address
        const char* clientIP;  // the client binds this address before connecting
        const char* connectTo;
    } cases[] = {
        {"127.0.0.1", "127.0.0.1", "127.0.0.1"},
        {"127.0.0.1", "127.10.0.99", "127.0.0.1"},
        {"", "127.255.100.200", "127.0.0.1"},
        {"", "127.0.10.0", "127.3.2.1"},  // the local name is the address reached
        {"127.40.5.6", "127.0.0.1", "127.40.5.6"},
    };
    for (const auto& c : cases) {
        TBkSocketHandle listening;
        listening.IP = c.listenIP;
        listening.OpenSocket(SOCK_STREAM);
        listening.BindLocal();
        listening.BeginListening(15);

        // A plain socket is used because Client connects without binding an address of its own
        // first.
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        inet_pton(AF_INET, c.clientIP, &address.sin_addr);
        ASSERT_EQ(0, ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) << c.clientIP;
        // The same structure now serves as the target: address and port are overwritten, the
        // family stays.
        inet_pton(AF_INET, c.connectTo, &address.sin_addr);
        address.sin_port = htons(static_cast<std::uint16_t>(listening.Port));
        ASSERT_EQ(0, ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address)) << c.connectTo;
        // The client bound port 0, so the number the kernel gave it must be read back to compare
        // it with PeerPort.
        sockaddr_in local{};
        socklen_t length = sizeof local;
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &length);

        TBkSocketHandle accepted;
        ASSERT_EQ(0, accepted.AcceptFrom(listening));
        EXPECT_EQ(accepted.IP, c.connectTo) << c.listenIP << " " << c.clientIP;
        EXPECT_EQ(accepted.Port, listening.Port) << c.listenIP;
        EXPECT_EQ(accepted.PeerIP, c.clientIP) << c.clientIP;
        EXPECT_EQ(accepted.PeerPort, ntohs(local.sin_port)) << c.clientIP;
        ::close(fd);
    }
}

TEST(BkSocketHandle, PortInUseGivesTheBindError) {
    Listener first;
    TBkSocketHandle second;
    second.IP = "127.0.0.1";
    second.Port = first.Binding.Port;
    second.OpenSocket(SOCK_STREAM);
    try {
        second.BindLocal();
        ADD_FAILURE() << "no exception";
    } catch (const EBkCouldNotBindSocket& e) {
        EXPECT_EQ(e.Message, "Could not bind socket. Address and port are already in use.");
    }
    // The exception's text is fixed; the errno behind it stays readable in the handle.
    EXPECT_EQ(second.LastBindError, EADDRINUSE);
}

TEST(BkSocketHandle, ClientPortRangeIsTriedFromTheTop) {
    TBkSocketHandle reversed;
    // Setting the two fields in the wrong order of size is accepted; BindLocal is what refuses the
    // range.
    reversed.ClientPortMin = 5000;
    reversed.ClientPortMax = 4000;
    reversed.OpenSocket(SOCK_STREAM);
    try {
        reversed.BindLocal();
        ADD_FAILURE() << "no exception";
    } catch (const EBkInvalidPortRange& e) {
        EXPECT_EQ(e.Message, "Invalid Port Range (5000 - 4000)");
    }

    const std::int32_t base = FreeRangeOfThree();
    ASSERT_NE(base, 0) << "no three free ports";
    // With a base of 31000 this takes 31002, so a search from the top must settle on 31001, while
    // one from the bottom would give 31000.
    auto top = Occupy(base + 2);
    ASSERT_TRUE(top);
    TBkSocketHandle ranged;
    ranged.IP = "127.0.0.1";
    ranged.ClientPortMin = base;
    ranged.ClientPortMax = base + 2;
    ranged.OpenSocket(SOCK_STREAM);
    ranged.BindLocal();
    EXPECT_EQ(ranged.Port, base + 1);

    // Now every port of the range is held: the lowest by bottom, the middle one by ranged and the
    // highest by top.
    auto bottom = Occupy(base);
    TBkSocketHandle full;
    full.IP = "127.0.0.1";
    full.ClientPortMin = base;
    full.ClientPortMax = base + 2;
    full.OpenSocket(SOCK_STREAM);
    try {
        full.BindLocal();
        ADD_FAILURE() << "no exception";
    } catch (const EBkCanNotBindPortInRange& e) {
        EXPECT_EQ(e.Message, "Can not bind in port range (" + std::to_string(base) + " - " +
                                 std::to_string(base + 2) + ")");
    }
}

TEST(BkSocketHandle, NoSocketMeansClosedGracefullyAtOnce) {
    TBkSocketHandle binding;
    // Covers negative, zero and long waits. The missing socket must be noticed before any waiting:
    // 100000 would otherwise hold the test for 100 seconds.
    for (std::int32_t timeout : {-2, -1, 0, 100000}) {
        try {
            binding.WaitForData(timeout);
            ADD_FAILURE() << "no exception for " << timeout;
        } catch (const EBkConnClosedGracefully& e) {
            EXPECT_EQ(e.Message, "Connection Closed Gracefully.");
        }
    }
    EXPECT_THROW(binding.BeginListening(1), EBkNotASocket);
}

TEST(BkSocketHandle, IPVersionIsFixedWhileASocketIsHeld) {
    TBkSocketHandle binding;
    binding.SetIPVersion(Bk_IPv6);
    binding.SetIPVersion(Bk_IPv4);
    binding.OpenSocket(SOCK_STREAM);
    binding.SetIPVersion(Bk_IPv4);  // unchanged: allowed
    try {
        binding.SetIPVersion(Bk_IPv6);
        ADD_FAILURE() << "no exception";
    } catch (const EBkCannotSetIPVersionWhenConnected& e) {
        EXPECT_EQ(e.Message, "Cannot change IPVersion when connected");
    }
    binding.ReleaseSocket();
    EXPECT_FALSE(binding.HasSocket());
    // An exception here would fail the test: with the socket released the version may change
    // again.
    binding.SetIPVersion(Bk_IPv6);
}

TEST(BkSocketHandle, IPv6Loopback) {
    TBkSocketHandle binding;
    binding.SetIPVersion(Bk_IPv6);
    binding.IP = "::1";
    try {
        binding.OpenSocket(SOCK_STREAM);
    } catch (const EBkSocketError&) {
        GTEST_SKIP() << "no IPv6 here";
    }
    // A system may offer IPv6 sockets and still lack the loopback address, so the bind has a skip
    // of its own.
    if (!binding.TryBindOnce()) GTEST_SKIP() << "::1 not configured";
    EXPECT_EQ(binding.IP, "::1");
    EXPECT_GT(binding.Port, 0);
}

TEST(BkSocketHandle, SendReceiveAndPeerClose) {
    Listener listener;
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    // A time-out of 0 only polls: nothing has been sent yet, so the answer is false at once.
    EXPECT_FALSE(accepted.SelectReadable(0));
    EXPECT_EQ(accepted.SendBytes(ToBytes("ping")), 4);
    EXPECT_EQ(client.Receive(4), "ping");
    client.Send("pong");
    ASSERT_TRUE(accepted.SelectReadable(10000));
    TBkBytes buffer(10, '-');
    // Offset 2 and a length of 4 fill indexes 2 to 5 and must leave the dashes on both sides
    // untouched.
    EXPECT_EQ(accepted.ReceiveBytes(buffer, 2, 4), 4);
    EXPECT_EQ(BytesToString(buffer), "--pong----");
    client.Close();
    ASSERT_TRUE(accepted.SelectReadable(10000));
    // The peer's close also makes the socket readable; the receive then gives 0, which is how the
    // end is told from data.
    EXPECT_EQ(accepted.ReceiveBytes(buffer), 0);
}

TEST(BkSocketHandle, BindingsCollectionGivesTheDefaultPort) {
    TBkSocketHandles bindings;
    bindings.DefaultPort = 8080;
    TBkSocketHandle* binding = bindings.Add();
    // The new item takes its port from the collection's DefaultPort, which is why that is set
    // before Add.
    EXPECT_EQ(binding->Port, 8080);
    EXPECT_EQ(bindings.Items(0), binding);
    TBkSocketHandle copy;
    binding->IP = "10.0.0.1";
    binding->PeerIP = "10.0.0.2";
    binding->PeerPort = 5;
    // Assign carries over the local and the peer names; no socket is open on either side here.
    copy.Assign(*binding);
    EXPECT_EQ(copy.IP, "10.0.0.1");
    EXPECT_EQ(copy.Port, 8080);
    EXPECT_EQ(copy.PeerIP, "10.0.0.2");
    EXPECT_EQ(copy.PeerPort, 5);
}

// A release from another thread wakes the owner blocked in a wait without a
// time limit (listening and connected sockets); the descriptor is closed once
// the woken call has left it.
TEST(BkSocketHandle, ReleaseWithNoCallInsideClosesAtOnceAndThePeerSeesTheEnd) {
    Listener listener;
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    // The number is saved first, because Socket() gives Bk_INVALID_SOCKET once the handle is
    // released.
    const int fd = accepted.Socket();
    accepted.ReleaseSocket();
    EXPECT_FALSE(DescriptorIsOpen(fd));
    EXPECT_FALSE(accepted.HasSocket());
    EXPECT_EQ(accepted.Socket(), Bk_INVALID_SOCKET);
    accepted.ReleaseSocket();  // nothing left: no effect
    char byte;
    EXPECT_EQ(0, ::recv(client.Fd, &byte, 1, 0));  // an orderly end, not a reset
    TBkBytes buffer(4);
    EXPECT_THROW(accepted.ReceiveBytes(buffer), EBkClosedSocket);
}

TEST(BkSocketHandle, ReleaseFromAnotherThreadWakesABlockedWait) {
    Listener listener;
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    // The listener goes first. Its one pending connection was accepted above and the client sends
    // nothing, so neither socket is readable and both waits really block.
    for (TBkSocketHandle* binding : {&listener.Binding, &accepted}) {
        const int fd = binding->Socket();
        // No thread has id 0, so 0 stands for "not running yet" in the loop below.
        std::atomic<pid_t> tid{0};
        std::thread owner([&] {
            tid = ::gettid();
            EXPECT_TRUE(binding->SelectReadable(-1));
        });
        while (tid == 0) std::this_thread::yield();
        EXPECT_TRUE(WaitUntilSleeping(tid));  // the close below wakes it either way
        binding->ReleaseSocket();
        owner.join();
        EXPECT_FALSE(binding->HasSocket());
        EXPECT_EQ(binding->Socket(), Bk_INVALID_SOCKET);
        // Checked after the join only, since the descriptor may stay open until the woken call has
        // left it.
        EXPECT_FALSE(DescriptorIsOpen(fd));
        // The listener was released in the first round, so accepting from it must fail in both
        // rounds, by its return value and without an exception.
        EXPECT_NE(0, binding->AcceptFrom(listener.Binding));
    }
}

TEST(BkSocketHandle, ReleaseFromAnotherThreadWakesABlockedReceive) {
    Listener listener;
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    std::atomic<pid_t> tid{0};
    // Neither ending of the thread stores -5, so a result that was never written would show.
    std::int32_t received = -5;
    std::thread owner([&] {
        TBkBytes buffer(16);
        tid = ::gettid();
        try {
            received = accepted.ReceiveBytes(buffer);
        } catch (const EBkClosedSocket&) {
            received = -1;  // released before the receive began
        }
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilSleeping(tid));  // the close below wakes it either way
    accepted.ReleaseSocket();
    owner.join();
    // A receive already blocked ends with 0, just as for a peer's close; one begun after the
    // release raises instead.
    EXPECT_EQ(received, 0);
    TBkBytes buffer(4);
    EXPECT_THROW(accepted.ReceiveBytes(buffer), EBkClosedSocket);
    EXPECT_THROW(accepted.SendBytes(buffer), EBkNotConnected);
}

// The receive that waits by itself: at once for what has come, the time-out
// when nothing comes, every byte sent while it waits without a limit, and a
// release from another thread ends that wait with 0. A short limit after a
// long or an unlimited one must be kept: a fault there waits an hour, or for
// ever, and so fails by the suite's time-out.
TEST(BkSocketHandle, ReceiveWithinALimit) {
    Listener listener;
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    std::uint8_t buffer[16];
    const auto text = [&](std::int32_t n) { return std::string(reinterpret_cast<char*>(buffer), n); };

    client.Send("ab");
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 0), 2);
    EXPECT_EQ(text(2), "ab");
    // The limit goes up and then down, so a limit kept from the call before would show as a wrong
    // wait.
    for (const std::int32_t limit : {0, 20, 10})
        EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, limit), TBkSocketHandle::ReceiveTimedOut) << limit;
    client.Send("c");
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 3600 * 1000), 1);
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 10), TBkSocketHandle::ReceiveTimedOut);

    std::atomic<pid_t> tid{0};
    std::int32_t received = 0;
    std::thread owner([&] {
        tid = ::gettid();
        received = accepted.ReceiveBytesWithin(buffer, 16, -1);
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilSleeping(tid));
    client.Send("late");
    // received and buffer are plain variables written by the thread; the join makes them safe to
    // read here.
    owner.join();
    ASSERT_EQ(received, 4);
    EXPECT_EQ(text(4), "late");

    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 10), TBkSocketHandle::ReceiveTimedOut);

    // Without this reset the loop below would end at once with the id of the finished thread.
    tid = 0;
    received = -5;
    std::thread released([&] {
        tid = ::gettid();
        received = accepted.ReceiveBytesWithin(buffer, 16, 60000);
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilSleeping(tid));
    accepted.ReleaseSocket();
    released.join();
    EXPECT_EQ(received, 0);
    EXPECT_THROW(accepted.ReceiveBytesWithin(buffer, 16, 0), EBkClosedSocket);
}

// A listening socket's receive time-out is the one its accepted sockets start
// with: a receive asking for about as long keeps it, a shorter one sets its
// own, and a receive on the accepted socket really ends at the inherited one.
// The kernel keeps the time-out in clock ticks: read back it may be a few
// milliseconds longer.
TEST(BkSocketHandle, AcceptedSocketsInheritTheListenersReceiveTimeout) {
    const auto timeoutOf = [](const TBkSocketHandle& handle) {
        timeval limit{};
        socklen_t length = sizeof limit;
        EXPECT_EQ(0, ::getsockopt(handle.Socket(), SOL_SOCKET, SO_RCVTIMEO, &limit, &length));
        // For example 0 seconds and 250000 microseconds give 0 * 1000 + 250000 / 1000 = 250.
        return static_cast<std::int32_t>(limit.tv_sec * 1000 + limit.tv_usec / 1000);
    };
    Listener listener;
    // Set before the client connects, so that the new connection starts with it.
    listener.Binding.SetReceiveTimeout(250);
    EXPECT_NEAR(timeoutOf(listener.Binding), 250, 10);
    EXPECT_THROW(listener.Binding.SetReceiveTimeout(-1), ERangeError);
    Client client(listener);
    TBkSocketHandle accepted;
    ASSERT_EQ(0, accepted.AcceptFrom(listener.Binding));
    EXPECT_NEAR(timeoutOf(accepted), 250, 10);

    // The plain receive reports the expired time-out as a negative errno, ReceiveBytesWithin as
    // ReceiveTimedOut.
    std::uint8_t buffer[16];
    // Without any limit of its own the plain receive ends at the inherited one.
    EXPECT_EQ(accepted.ReceiveBytes(buffer, 16), -EAGAIN);
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 249), TBkSocketHandle::ReceiveTimedOut);
    EXPECT_NEAR(timeoutOf(accepted), 250, 10);
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, 30), TBkSocketHandle::ReceiveTimedOut);
    EXPECT_NEAR(timeoutOf(accepted), 30, 10);
    client.Send("x");
    // A limit of -1 must lift the 30 ms left by the call before; for SO_RCVTIMEO the value 0 means
    // no limit, and 0 is not rounded to ticks.
    EXPECT_EQ(accepted.ReceiveBytesWithin(buffer, 16, -1), 1);
    EXPECT_EQ(timeoutOf(accepted), 0);
}
