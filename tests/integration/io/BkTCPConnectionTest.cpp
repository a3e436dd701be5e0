#include "io/BkTCPConnection.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <netinet/tcp.h>
#include <sys/ioctl.h>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "LoopbackPair.h"
#include "io/BkIOExceptions.h"
#include "io/BkIOHandlerStack.h"
#include "platform/rtl/MemoryStream.h"

using namespace blinket;
using namespace blinket::test;

namespace {

// One accepted client: a connection owning its stack handler, as the server
// builds it, and the plain client socket at the other end.
class AcceptedClient {
public:
    explicit AcceptedClient(Listener& listener,
                            std::unique_ptr<TBkIOHandlerStack> owned = std::make_unique<TBkIOHandlerStack>())
        : Peer(listener) {
        TBkIOHandlerStack* handler = owned.release();
        handler->OpenIO();
        Accepted = handler->Binding()->AcceptFrom(listener.Binding) == 0;
        handler->AcceptCompleted();
        Connection.SetIOHandler(std::unique_ptr<TBkIOHandler>(handler));
        Handler = handler;
    }
    Client Peer;
    TBkTCPConnection Connection;
    TBkIOHandlerStack* Handler = nullptr;
    bool Accepted = false;
};

// Records the status texts and OnDisconnected of a component, in order.
struct EventLog {
    std::vector<std::string> Events;
    void WatchStatus(TBkComponent& component) {
        component.OnStatus = [this](TBkComponent*, TBkStatus, const std::string& text) {
            Events.push_back(text);
        };
    }
    void Watch(TBkTCPConnection& connection) {
        WatchStatus(connection);
        connection.OnDisconnected = [this](TBkTCPConnection*) { Events.push_back("OnDisconnected"); };
    }
};

class BkTCPConnectionTest : public ::testing::Test {
protected:
    void SetUp() override {
        Client = std::make_unique<AcceptedClient>(Server);
        ASSERT_TRUE(Client->Accepted);
    }
    TBkIOHandlerStack& Handler() { return *Client->Handler; }
    blinket::test::Client& Peer() { return Client->Peer; }
    TBkTCPConnection& Connection() { return Client->Connection; }

    Listener Server;
    std::unique_ptr<AcceptedClient> Client;
};

}  // namespace

TEST_F(BkTCPConnectionTest, ClientThatClosesWithoutSending) {
    EventLog handlerLog, connectionLog;
    handlerLog.WatchStatus(Handler());
    connectionLog.Watch(Connection());
    Peer().Close();
    EXPECT_THROW(Handler().ReadLine(), EBkConnClosedGracefully);
    EXPECT_FALSE(Handler().IsOpen());
    EXPECT_FALSE(Handler().HasSocket());
    EXPECT_EQ(handlerLog.Events, std::vector<std::string>{"Disconnected."});
    Connection().Disconnect(true);
    EXPECT_TRUE(connectionLog.Events.empty());
}

TEST_F(BkTCPConnectionTest, RequestShapedTrafficInPieces) {
    std::thread sender([&] {
        for (const char* piece : {"GET / HT", "TP/1.1\r", "\nHost: a\r\n..x\r\n", "\r\nbo", "dy!"})
            Peer().Send(piece);
    });
    EXPECT_EQ(Handler().ReadLine(), "GET / HTTP/1.1");
    Handler().CaptureLineLimit = 10;
    TStringList headers;
    Handler().CaptureLines(&headers, "", true);
    EXPECT_EQ(headers.ToVector(), (std::vector<std::string>{"Host: a", ".x"}));
    TStringStream body;
    Handler().ReadIntoStream(body, 5);
    EXPECT_EQ(body.DataString(), "body!");
    sender.join();
}

TEST_F(BkTCPConnectionTest, TimeOuts) {
    EXPECT_EQ(Handler().ReadLine(BkLF, 30), "");
    EXPECT_TRUE(Handler().LastLineTimedOut());
    Handler().ReadTimeout = 30;
    EXPECT_THROW(Handler().ReadLine(), EBkReadTimeout);
    EXPECT_TRUE(Handler().IsOpen());

    // ReadTimeout 0: waits for as long as the client takes.
    Handler().ReadTimeout = 0;
    const pid_t reader = ::gettid();
    std::thread sender([&] {
        EXPECT_TRUE(WaitUntilSleeping(reader));
        Peer().Send("late\n");
    });
    EXPECT_EQ(Handler().ReadLine(), "late");
    sender.join();
}

TEST_F(BkTCPConnectionTest, PartialLineThenCloseKeepsTheBytesAndRefusesWrites) {
    Peer().Send("abc");
    Peer().Close();
    EXPECT_THROW(Handler().ReadLine(), EBkConnClosedGracefully);
    EXPECT_EQ(Handler().Inbound()->Size(), 3);
    EXPECT_FALSE(Handler().IsOpen());
    EXPECT_TRUE(Handler().IsConnected());  // closed, bytes left
    EXPECT_THROW(Handler().WriteText("reply"), EBkConnClosedGracefully);
    EXPECT_EQ(Handler().TakeInputText(), "abc");
    EXPECT_FALSE(Connection().IsConnected());
}

TEST_F(BkTCPConnectionTest, ShortBodyKeepsWhatArrived) {
    Peer().Send("1234");
    Peer().Close();
    TStringStream stream;
    try {
        Handler().ReadIntoStream(stream, 10);
    } catch (const EBkConnClosedGracefully&) {
        // Either ending is right: it depends on which check sees the close first.
    }
    EXPECT_EQ(stream.DataString(), "1234");
}

TEST_F(BkTCPConnectionTest, MegabyteOfLinesInAndBodyOut) {
    std::string text;
    int total = 0;
    for (; text.size() < (1u << 20); ++total) text += "line " + std::to_string(total) + "\r\n";
    std::thread sender([&] {
        Peer().Send(text);
        ::shutdown(Peer().Fd, SHUT_WR);
    });
    for (int i = 0; i < total; ++i) {
        const std::string line = Handler().ReadLine();
        if (line != "line " + std::to_string(i)) {
            ADD_FAILURE() << "line " << i << " is '" << line << "'";
            break;
        }
    }
    EXPECT_THROW(Handler().ReadLine(), EBkConnClosedGracefully);
    sender.join();
}

TEST_F(BkTCPConnectionTest, ReceiveSizesAroundTheDefaultKeepEveryByte) {
    // Tiny receives split lines anywhere; large ones take more than a default
    // receive at once.
    std::string text;
    int total = 0;
    for (; text.size() < 200000; ++total) text += "line " + std::to_string(total) + "\r\n";
    for (const std::int32_t size : {7, 32768, 100000}) {
        AcceptedClient client(Server);
        ASSERT_TRUE(client.Accepted);
        client.Handler->RecvBufferSize = size;
        std::thread sender([&] {
            client.Peer.Send(text);
            ::shutdown(client.Peer.Fd, SHUT_WR);
        });
        int i = 0;
        for (; i < total; ++i)
            if (client.Handler->ReadLine() != "line " + std::to_string(i)) break;
        EXPECT_EQ(i, total) << "receive size " << size;
        EXPECT_THROW(client.Handler->ReadLine(), EBkConnClosedGracefully) << size;
        sender.join();
    }
}

TEST_F(BkTCPConnectionTest, BodyOutAndUntilClosedIn) {
    TStringStream body(std::string(1 << 20, 'b'));
    std::string received;
    std::thread receiver([&] {
        received = Peer().Receive(1u << 20);
        Peer().Send("all of it");
        Peer().Close();
    });
    Handler().WriteStream(body, 0);
    TStringStream rest;
    Handler().ReadIntoStream(rest, -1, true);
    receiver.join();
    EXPECT_EQ(received.size(), 1u << 20);
    EXPECT_EQ(rest.DataString(), "all of it");
}

TEST_F(BkTCPConnectionTest, DisconnectEventOrder) {
    EventLog log;
    log.Watch(Connection());
    Connection().Disconnect();
    EXPECT_EQ(log.Events,
              (std::vector<std::string>{"Disconnecting.", "OnDisconnected", "Disconnected."}));
    EXPECT_FALSE(Handler().IsOpen());
    EXPECT_EQ(Peer().ReceiveAll(), "");  // the client sees the close
    log.Events.clear();
    Connection().Disconnect();
    EXPECT_TRUE(log.Events.empty());
    EXPECT_EQ(Connection().IOHandler(), &Handler());  // left in place, closed
}

TEST_F(BkTCPConnectionTest, DisconnectNoticesAWaitingPeerCloseAndStaysQuiet) {
    EventLog log;
    log.Watch(Connection());
    Peer().Close();
    // The close reaches the socket shortly; wait for it without consuming it.
    ASSERT_TRUE(Handler().Binding()->SelectReadable(10000));
    Connection().Disconnect(true);
    EXPECT_TRUE(log.Events.empty());
    EXPECT_FALSE(Handler().IsOpen());
}

TEST_F(BkTCPConnectionTest, NagleSwitchSetsNoDelay) {
    auto noDelay = [&] {
        int value = -1;
        socklen_t length = sizeof value;
        ::getsockopt(Handler().Binding()->Socket(), IPPROTO_TCP, TCP_NODELAY, &value, &length);
        return value;
    };
    EXPECT_TRUE(Handler().UseNagle());
    EXPECT_EQ(noDelay(), 0);
    Handler().SetUseNagle(false);
    EXPECT_EQ(noDelay(), 1);
    Handler().SetUseNagle(true);
    EXPECT_EQ(noDelay(), 0);
}

TEST_F(BkTCPConnectionTest, HandOverGoesOnWithTheSocketAndTheUnreadBytes) {
    Peer().Send("CONNECT\nqueued ");
    // All of it in the socket first, so that the one receive below queues the rest.
    ASSERT_TRUE(WaitUntil([&] {
        int pending = 0;
        return ::ioctl(Handler().Binding()->Socket(), FIONREAD, &pending) == 0 && pending == 15;
    }));
    EXPECT_EQ(Handler().ReadLine(), "CONNECT");
    ASSERT_EQ(Handler().Inbound()->Size(), 7);
    Handler().SetUseNagle(false);
    const std::string peerIP = Handler().Binding()->PeerIP;
    const std::int32_t peerPort = Handler().Binding()->PeerPort;

    auto* next = new TBkIOHandlerStack();
    Connection().HandOver(std::unique_ptr<TBkIOHandler>(next));  // destroys the first handler
    EXPECT_EQ(Connection().IOHandler(), next);
    EXPECT_EQ(Connection().SocketIOHandler(), next);
    EXPECT_EQ(next->WorkTarget(), &Connection());
    EXPECT_EQ(next->Binding()->PeerIP, peerIP);
    EXPECT_EQ(next->Binding()->PeerPort, peerPort);
    EXPECT_FALSE(next->UseNagle());
    Peer().Send("and later\n");
    EXPECT_EQ(next->ReadLine(), "queued and later");
    next->WriteText("answer");
    EXPECT_EQ(Peer().Receive(6), "answer");
    // A stop after the change closes the new handler.
    Connection().Disconnect(false);
    EXPECT_FALSE(next->HasSocket());
    EXPECT_EQ(Peer().ReceiveAll(), "");
}

TEST_F(BkTCPConnectionTest, HandOverAfterAStopLeavesTheNewHandlerClosed) {
    EventLog log;
    log.Watch(Connection());
    Connection().Disconnect(false);
    auto* next = new TBkIOHandlerStack();
    Connection().HandOver(std::unique_ptr<TBkIOHandler>(next));
    EXPECT_FALSE(next->IsOpen());
    EXPECT_FALSE(next->HasSocket());
    Connection().Disconnect(false);  // nothing left to close: no second round of events
    EXPECT_EQ(log.Events, (std::vector<std::string>{"Disconnecting.", "OnDisconnected", "Disconnected."}));
    EXPECT_THROW(Connection().HandOver(nullptr), EBkException);
}

TEST(BkTCPConnection, ReplacingAnOwnedHandlerDestroysIt) {
    struct Watched : TBkIOHandlerStack {
        explicit Watched(bool& gone) : Gone(gone) {}
        ~Watched() override { Gone = true; }
        bool& Gone;
    };
    bool firstGone = false, secondGone = false;
    TBkTCPConnection connection;
    auto* first = new Watched(firstGone);
    connection.SetIOHandler(std::unique_ptr<TBkIOHandler>(first));
    EXPECT_EQ(first->WorkTarget(), &connection);
    EXPECT_EQ(connection.SocketIOHandler(), first);
    connection.SetIOHandler(first);  // same handler: nothing happens
    EXPECT_FALSE(firstGone);
    EXPECT_TRUE(connection.OwnsIOHandler());
    Watched second(secondGone);
    connection.SetIOHandler(&second);
    EXPECT_TRUE(firstGone);
    EXPECT_FALSE(connection.OwnsIOHandler());
    connection.SetIOHandler(nullptr);
    EXPECT_EQ(second.WorkTarget(), nullptr);
    EXPECT_THROW(connection.RequireIOHandler(), EBkNotConnected);
    try {
        connection.VerifyStillConnected(true);
        ADD_FAILURE() << "no exception";
    } catch (const EBkException& e) {
        EXPECT_EQ(e.Message, "Not Connected");
    }
    EXPECT_FALSE(secondGone);
}

TEST(BkTCPConnection, DestroyedHandlerIsForgotten) {
    TBkTCPConnection connection;
    {
        TBkIOHandlerStack handler;
        connection.SetIOHandler(&handler);
    }
    EXPECT_EQ(connection.IOHandler(), nullptr);
    EXPECT_EQ(connection.SocketIOHandler(), nullptr);
    EXPECT_FALSE(connection.IsConnected());
}

TEST(BkIOHandlerSocket, Destination) {
    TBkIOHandlerStack handler;
    handler.DefaultPort = 80;
    handler.SetDestination("example.org:8080");
    EXPECT_EQ(handler.Host(), "example.org");
    EXPECT_EQ(handler.Port(), 8080);
    EXPECT_EQ(handler.Destination(), "example.org:8080");
    handler.SetDestination("other: x ");
    EXPECT_EQ(handler.Port(), 80);
    EXPECT_EQ(handler.Destination(), "other");
    handler.SetDestination("no-colon");
    EXPECT_EQ(handler.Host(), "other");
    handler.SetPort(0);
    EXPECT_EQ(handler.Destination(), "other");
}

namespace {

// How a worker's blocking call ended: "returned", "ended" (one of the
// exceptions of a closed connection), "not connected", or "unexpected: " and
// what it raised.
std::string HowItEnded(const std::function<void()>& work) {
    try {
        work();
        return "returned";
    } catch (const EBkClosedSocket&) {
        return "ended";
    } catch (const EBkConnClosedGracefully&) {
        return "ended";
    } catch (const EBkSocketError&) {
        return "ended";
    } catch (const EBkNotConnected&) {
        return "not connected";
    } catch (const std::exception& e) {
        return std::string("unexpected: ") + e.what();
    }
}

// The server's stop: runs work on a worker thread, waits until it blocks,
// disconnects client from this thread and says how work ended; then runs on
// the worker after work.
std::string DisconnectWhileBlocked(AcceptedClient& client, const std::function<void()>& work,
                                   const std::function<void()>& then = [] {}) {
    std::atomic<pid_t> tid{0};
    std::string outcome;
    std::thread worker([&] {
        tid = ::gettid();
        outcome = HowItEnded(work);
        then();
    });
    while (tid == 0) std::this_thread::yield();
    EXPECT_TRUE(WaitUntilSleeping(tid));  // the close below wakes it either way
    client.Connection.Disconnect(false);
    worker.join();
    return outcome;
}

}  // namespace

// Disconnect(false) from another thread while the worker is blocked in
// ReadLine. The worker wakes and ends with one of the connection exceptions;
// the events fire once, on the disconnecting thread.
TEST(BkTCPConnectionShutdown, DisconnectFromAnotherThreadWakesABlockedReader) {
    Listener server;
    for (int round = 0; round < 20; ++round) {
        AcceptedClient client(server);
        ASSERT_TRUE(client.Accepted);
        const int fd = client.Handler->Binding()->Socket();
        EventLog log;
        log.Watch(client.Connection);
        const std::string outcome = DisconnectWhileBlocked(
            client, [&] { client.Handler->ReadLine(); },
            [&] { client.Connection.Disconnect(false); });  // the request loop's final guard
        EXPECT_EQ(outcome, "ended");
        EXPECT_EQ(log.Events,
                  (std::vector<std::string>{"Disconnecting.", "OnDisconnected", "Disconnected."}));
        EXPECT_EQ(::fcntl(fd, F_GETFD), -1) << "descriptor left open";
    }
}

// The same without waiting for the worker to block: the close may land at any
// point of its reading; it must end quietly with one of the exceptions.
TEST(BkTCPConnectionShutdown, DisconnectAtAnyMomentOfABusyReader) {
    Listener server;
    for (int round = 0; round < 50; ++round) {
        AcceptedClient client(server);
        ASSERT_TRUE(client.Accepted);
        std::atomic<bool> started{false};
        std::string outcome;
        std::thread feeder([&] {
            for (int i = 0; i < 200; ++i) client.Peer.Send("some line of text\n");
        });
        std::thread worker([&] {
            started = true;
            outcome = HowItEnded([&] {
                for (;;) client.Handler->ReadLine();
            });
        });
        while (!started) std::this_thread::yield();
        client.Connection.Disconnect(false);
        worker.join();
        ::shutdown(client.Peer.Fd, SHUT_RDWR);  // ends the feeder's sending
        feeder.join();
        EXPECT_EQ(outcome, "ended");
    }
}

// The moment the test above hits only now and then, made certain: the stop's
// close lands right after the reader's n-th look for a close (the handler
// closes itself there, as another thread may), with or without part of a line
// queued. The read ends as a closed connection and keeps the queued bytes.
TEST(BkTCPConnectionShutdown, DisconnectJustAfterTheReadersLookForAClose) {
    struct ClosedAfterLook : TBkIOHandlerStack {
        int LooksLeft = -1;
        void DetectDisconnect(bool raise, bool ignoreBuffer) override {
            TBkIOHandlerStack::DetectDisconnect(raise, ignoreBuffer);
            if (LooksLeft-- == 0) CloseIO();
        }
    };
    Listener server;
    for (const int looks : {0, 1})
        for (const std::string queued : {"", "GET / HT"}) {
            auto owned = std::make_unique<ClosedAfterLook>();
            ClosedAfterLook* handler = owned.get();
            AcceptedClient client(server, std::move(owned));
            ASSERT_TRUE(client.Accepted);
            client.Peer.Send(queued);
            while (handler->Inbound()->Size() < static_cast<std::int32_t>(queued.size()))
                handler->FillInputBuffer(false, BkTimeoutInfinite, false);
            handler->LooksLeft = looks;
            EXPECT_EQ(HowItEnded([&] { handler->ReadLine(); }), "ended") << looks << " '" << queued << "'";
            EXPECT_EQ(handler->TakeInputText(), queued);
        }
}

// A worker stuck sending to a client that does not read is woken as well.
TEST(BkTCPConnectionShutdown, DisconnectWakesABlockedSend) {
    Listener server;
    AcceptedClient client(server);
    ASSERT_TRUE(client.Accepted);
    // Small socket buffers so that the send blocks soon.
    client.Handler->Binding()->SetOption(SOL_SOCKET, SO_SNDBUF, 4096);
    const int small = 4096;
    ::setsockopt(client.Peer.Fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    TStringStream body(std::string(4 << 20, 'x'));  // far more than the socket buffers hold
    const std::string outcome = DisconnectWhileBlocked(client, [&] { client.Handler->WriteStream(body, 0); });
    EXPECT_TRUE(outcome == "ended" || outcome == "not connected") << outcome;
}
