/*
 * Runs real TCP servers against blocking clients over loopback and checks starting, stopping,
 * limits, failures and who keeps which component. Most tests build an EchoServer, activate it,
 * read the port it got and exchange lines through TestClient; the assertions then look at the
 * server's live contexts, live yarns, listeners and scheduler. Workers end on their own threads,
 * so such states are awaited with WaitUntil, while the states after SetActive(false) are checked
 * at once. Some tests compare descriptor or thread counts of the whole process, so nothing else in
 * it may open or close any meanwhile.
 */
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/socket.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "io/BkIOExceptions.h"
#include "platform/rtl/ThreadCache.h"
#include "server/BkCustomTCPServer.h"
#include "server/BkListenerThread.h"
#include "server/BkSchedulerOfThreadDefault.h"
#include "server/BkServerIOHandlerStack.h"
#include "server/BkThreadWithTask.h"
#include "server/BkYarnOfThread.h"
#include "ServerTestSupport.h"

using namespace blinket;
using namespace blinket::test;

namespace {

// Gives 0 when there is no scheduler, as before a first start or after a stop that dropped the
// implicit one, so a condition can poll it without a null check. The listener's unstarted spare
// counts too: an idle running server settles at 1, not 0.
std::size_t LiveYarnCount(TBkCustomTCPServer& server) {
    return server.Scheduler() == nullptr ? 0 : server.Scheduler()->LiveYarns().Count();
}

// Counts listen exceptions and keeps the last message.
struct ListenFailures {
    // Raised last in the handler, after the message and number are stored, so a test that sees it
    // move finds the details in place. Being atomic, it can be polled without Lock.
    std::atomic<int> Count{0};
    // Guards Last and LastError, which the server's threads write while the test thread reads.
    std::mutex Lock;
    std::string Last;
    // Stays 0 until a socket error comes; a later exception of another kind replaces Last but
    // leaves this number standing.
    int LastError = 0;

    void Attach(TBkCustomTCPServer& server) {
        server.OnListenException = [this](TBkListenerThread*, const std::exception& e) {
            std::lock_guard guard(Lock);
            Last = e.what();
            // The pointer form of the cast yields null instead of throwing, so exceptions that
            // carry no socket error number are still counted.
            if (auto* socketError = dynamic_cast<const EBkSocketError*>(&e))
                LastError = socketError->ErrorNumber;
            ++Count;
        };
    }
};

}  // namespace

TEST(TCPServer, EchoesAndEachWorkerEndsWithItsClient) {
    EchoServer server;
    server.SetActive(true);
    ASSERT_TRUE(server.Active());
    ASSERT_GT(server.Port(), 0);
    {
        TestClient client(server.Port());
        EXPECT_EQ(client.Echo("hello"), "hello");
        EXPECT_EQ(client.Echo("again"), "again");
        // Both lines travelled over one connection, so there is one context, not one for each
        // line.
        EXPECT_EQ(server.LiveContexts().Count(), 1u);
    }
    // The client left: its worker ends and only the listener's spare is left.
    EXPECT_TRUE(WaitUntil([&] { return server.LiveContexts().Count() == 0 && LiveYarnCount(server) == 1; }));
}

TEST(TCPServer, OneListenerOfHighestPriorityWithOnePausedSpareWorker) {
    EchoServer server;
    server.SetActive(true);
    ASSERT_NE(server.Listeners(), nullptr);
    ASSERT_EQ(server.Listeners()->Count(), 1u);
    TBkListenerThread* listener = server.Listeners()->LockList().front();
    server.Listeners()->UnlockList();
    EXPECT_EQ(listener->Priority(), TThreadPriority::tpHighest);
    ASSERT_TRUE(WaitUntil([&] { return LiveYarnCount(server) == 1; }));
    // The guard keeps the spare in the list while its thread is examined. LockList is called again
    // inside it, so the list's lock must allow nested locking by one thread.
    std::lock_guard guard(server.Scheduler()->LiveYarns());
    TBkYarn* spare = server.Scheduler()->LiveYarns().LockList().front();
    server.Scheduler()->LiveYarns().UnlockList();
    // The spare is made ahead of the next client: it is already listed as live, but its thread has
    // not been started.
    EXPECT_FALSE(static_cast<TBkYarnOfThread*>(spare)->WorkerThread->Started());
}

TEST(TCPServer, BindFailureOnATakenPortRollsEverythingBack) {
    // Something else listens on the port.
    int takenPort = 0;
    const int taken = ListenOnLoopback(&takenPort);
    ASSERT_GE(taken, 0);

    struct Case {
        const char* Name;
        bool FreeBindingFirst;
    };
    for (const Case c : {Case{"only binding taken", false}, Case{"second binding taken", true}}) {
        SCOPED_TRACE(c.Name);
        // Counted after the blocking listener was opened, so that its descriptor is part of the
        // baseline and only the server's own sockets can make a difference.
        const std::size_t descriptors = DescriptorCount();
        {
            TBkCustomTCPServer server;
            server.ReuseSocket = TBkReuseSocket::rsTrue;  // reuse never lets two listeners share
            // With a free binding in front, the failure comes at the second binding, and the
            // roll-back has to close a socket that was already bound. Without it, the failure
            // comes at the first.
            if (c.FreeBindingFirst) {
                TBkSocketHandle* first = server.Bindings().Add();
                first->IP = "127.0.0.1";
            }
            TBkSocketHandle* binding = server.Bindings().Add();
            binding->IP = "127.0.0.1";
            binding->Port = takenPort;
            try {
                server.SetActive(true);
                ADD_FAILURE() << "no exception";
            } catch (const EBkCouldNotBindSocket& e) {
                EXPECT_EQ(e.Message, "Could not bind socket. Address and port are already in use.");
            }
            EXPECT_FALSE(server.Active());
            EXPECT_EQ(server.Listeners(), nullptr);
            EXPECT_EQ(server.Scheduler(), nullptr);  // the implicit one went with the roll-back
            for (int i = 0; i < server.Bindings().Count(); ++i)
                EXPECT_FALSE(server.Bindings().Items(i)->HasSocket());
            // The server object still exists here, so an equal count shows that the failed start
            // closed its sockets and did not leave them to the destructor.
            EXPECT_EQ(DescriptorCount(), descriptors);
        }
    }
    ::close(taken);
}

TEST(TCPServer, WithoutBindingsListensOnEveryAddressAtDefaultPort) {
    TBkCustomTCPServer server;
    server.OnServe = [](TBkContext* context) {
        TBkIOHandler* io = context->ClientConnection()->IOHandler();
        io->WriteTextLine(io->ReadLine());
    };
    // The helper has closed its probing socket by the time it returns, so the number can be bound
    // by SetActive.
    const int port = FreeLoopbackPort();
    server.SetDefaultPort(port);
    server.SetActive(true);
    ASSERT_GE(server.Bindings().Count(), 1);
    EXPECT_EQ(server.Bindings().Items(0)->IPVersion(), Bk_IPv4);
    EXPECT_EQ(server.Bindings().Items(0)->IP, "0.0.0.0");
    EXPECT_EQ(server.Bindings().Items(0)->Port, port);
    if (server.Bindings().Count() == 2) {  // where IPv6 is available, on the same port
        EXPECT_EQ(server.Bindings().Items(1)->IPVersion(), Bk_IPv6);
        EXPECT_EQ(server.Bindings().Items(1)->IP, "::");
        EXPECT_EQ(server.Bindings().Items(1)->Port, port);
    }
    TestClient client(port);
    EXPECT_EQ(client.Echo("any"), "any");
    client.Close();
    // EchoServer stops itself in its destructor; this test uses the base class and therefore stops
    // explicitly.
    server.SetActive(false);
}

TEST(TCPServer, StartingTwiceStartsOnceAndStoppingTwiceStopsOnce) {
    EchoServer server;
    server.SetActive(true);
    TBkScheduler* scheduler = server.Scheduler();
    server.SetActive(true);
    EXPECT_EQ(server.Listeners()->Count(), 1u);
    // The same pointer and a single listener show that the second start neither replaced nor added
    // anything.
    EXPECT_EQ(server.Scheduler(), scheduler);
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
    EXPECT_EQ(server.Scheduler(), nullptr);
    EXPECT_EQ(server.Listeners(), nullptr);
    server.SetActive(false);
    EXPECT_FALSE(server.Active());
}

TEST(TCPServer, RestartsOnTheSamePortAfterItClosedClients) {
    // Connections the server closed leave the port in TIME_WAIT; a restart
    // must still bind it.
    EchoServer server;
    server.SetActive(true);
    const int port = server.Port();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        TestClient client(port);
        // The echo proves that the connection was accepted before the stop. The server is then the
        // side that closes first, and TIME_WAIT falls on its port rather than on the client's.
        ASSERT_EQ(client.Echo("round"), "round");
        server.SetActive(false);  // closes the client from the server's side
        EXPECT_TRUE(client.ClosedByServer());
        ASSERT_NO_THROW(server.SetActive(true));
        // The binding keeps the number it got at the first start and does not ask for a new one,
        // so every round can use the port read before the loop.
        EXPECT_EQ(server.Port(), port);
        EXPECT_TRUE(server.OwnsScheduler());
    }
}

TEST(TCPServer, StopClosesAnIdleClientAndReturnsAfterItsWorkerEnded) {
    EchoServer server;
    std::atomic<int> disconnects{0};
    server.OnDisconnect = [&](TBkContext*) { ++disconnects; };
    server.SetActive(true);
    TestClient client(server.Port());
    ASSERT_EQ(client.Echo("wait"), "wait");  // the worker now waits for the next line
    server.SetActive(false);
    // There is no waiting here on purpose: SetActive(false) may return only when the worker has
    // ended, so the hook must already have run and the context must be gone.
    EXPECT_EQ(disconnects, 1);
    EXPECT_EQ(server.LiveContexts().Count(), 0u);
    EXPECT_TRUE(client.ClosedByServer());
}

TEST(TCPServer, StopWithoutClientsEndsListenerAndSpareAndClosesTheSocket) {
    const std::size_t descriptors = DescriptorCount();
    EchoServer server;
    server.SetActive(true);
    const int port = server.Port();
    // Waits for the spare, so that the stop has both a running listener and a worker that never
    // started to end.
    ASSERT_TRUE(WaitUntil([&] { return LiveYarnCount(server) == 1; }));
    server.SetActive(false);
    EXPECT_FALSE(server.Bindings().Items(0)->HasSocket());
    EXPECT_EQ(DescriptorCount(), descriptors);
    TestClient client;
    EXPECT_FALSE(client.Connect(port));
}

TEST(TCPServer, MaxConnectionsClosesAClientBeyondTheLimitQuietly) {
    EchoServer server;
    ListenFailures failures;
    failures.Attach(server);
    server.MaxConnections = 1;
    server.SetActive(true);
    TestClient first(server.Port());
    // The echo makes sure that the first client's context is counted before the second arrives. A
    // bare connect is completed by the kernel and says nothing about the server having accepted
    // it.
    ASSERT_EQ(first.Echo("first"), "first");
    TestClient second(server.Port());
    // The second connect itself succeeds for the same reason, so the refusal shows only as a close
    // that follows.
    EXPECT_TRUE(second.ClosedByServer());
    EXPECT_EQ(first.Echo("still"), "still");
    EXPECT_EQ(failures.Count, 0);
    first.Close();
    // The place becomes free when the first context leaves the list, which happens on the worker's
    // thread some time after the client closed. Connecting the third client earlier could meet the
    // limit again.
    ASSERT_TRUE(WaitUntil([&] { return server.LiveContexts().Count() == 0; }));
    TestClient third(server.Port());
    EXPECT_EQ(third.Echo("third"), "third");
}

TEST(TCPServer, MaxThreadsTwoServesThreeClientsAndHoldsTheFourthBack) {
    EchoServer server;
    ListenFailures failures;
    failures.Attach(server);
    auto* scheduler = new TBkSchedulerOfThreadDefault(&server);
    // Set before the scheduler is assigned and the server started, so the limit holds from the
    // first worker on. A limit of 2 still lets three clients be served here; the refusal is
    // expected when a worker beyond those is asked for.
    scheduler->MaxThreads = 2;
    server.SetScheduler(scheduler);
    server.SetActive(true);
    std::vector<std::unique_ptr<TestClient>> clients;
    for (int i = 0; i < 3; ++i) {
        clients.push_back(std::make_unique<TestClient>(server.Port()));
        ASSERT_EQ(clients.back()->Echo("client"), "client") << i;
    }
    // The fourth is connected by the OS but waits in the backlog: no thread.
    auto fourth = std::make_unique<TestClient>(server.Port());
    // Sending succeeds although no worker has the connection, because the kernel buffers the line.
    // It is answered later without being sent again.
    ASSERT_TRUE(fourth->Send("fourth\r\n"));
    ASSERT_TRUE(WaitUntil([&] { return failures.Count > 0; }));
    {
        // The listener may go on reporting refusals while the text is compared, so the lock is
        // needed although the count was already seen.
        std::lock_guard guard(failures.Lock);
        EXPECT_EQ(failures.Last, "The maximum number of threads for this scheduler is exceeded.");
    }
    EXPECT_EQ(server.LiveContexts().Count(), 3u);
    clients.front().reset();  // one leaves: the fourth gets its worker
    EXPECT_EQ(fourth->ReadLine(), "fourth");
    server.SetActive(false);
}

TEST(TCPServer, ExceptionFromOnConnectSkipsExecutionButEndsTheWorker) {
    EchoServer server;
    std::atomic<int> serves{0};
    std::atomic<int> disconnects{0};
    server.OnConnect = [](TBkContext*) { throw EBkException("refused by OnConnect"); };
    server.OnServe = [&](TBkContext*) { ++serves; };
    server.OnDisconnect = [&](TBkContext*) { ++disconnects; };
    server.SetActive(true);
    TestClient client(server.Port());
    EXPECT_TRUE(client.ClosedByServer());
    // The client can see the close before its worker has left both lists. Once the worker is gone,
    // the two counters below can no longer change.
    ASSERT_TRUE(WaitUntil([&] { return server.LiveContexts().Count() == 0 && LiveYarnCount(server) == 1; }));
    EXPECT_EQ(serves, 0);
    // A connection whose OnConnect threw never counted as connected, so no matching OnDisconnect
    // is expected.
    EXPECT_EQ(disconnects, 0);
}

TEST(TCPServer, ExceptionFromExecutionStillRunsTheDisconnectHooks) {
    EchoServer server;
    std::atomic<int> disconnects{0};
    server.OnServe = [](TBkContext*) { throw EBkException("handler failed"); };
    server.OnDisconnect = [&](TBkContext*) { ++disconnects; };
    server.SetActive(true);
    TestClient client(server.Port());
    EXPECT_TRUE(client.ClosedByServer());
    // Awaiting the empty list before reading the counter relies on the disconnect hook running
    // before the context is removed.
    ASSERT_TRUE(WaitUntil([&] { return server.LiveContexts().Count() == 0; }));
    EXPECT_EQ(disconnects, 1);
}

TEST(TCPServer, TerminateAndWaitForOnAWorkerRaisesAndLeavesItServing) {
    EchoServer server;
    std::atomic<TBkThread*> worker{nullptr};
    // OnConnect runs on the thread that serves the client, so TThread::Current() gives the worker
    // there. The first echo is answered only after this hook has returned, so the pointer is set
    // when it is loaded below.
    server.OnConnect = [&](TBkContext*) { worker = static_cast<TBkThread*>(TThread::Current()); };
    server.SetActive(true);
    TestClient client(server.Port());
    ASSERT_EQ(client.Echo("one"), "one");
    {
        // Holding LiveYarns keeps the worker from ending meanwhile.
        std::lock_guard guard(server.Scheduler()->LiveYarns());
        try {
            worker.load()->TerminateAndWaitFor();
            ADD_FAILURE() << "no exception";
        } catch (const EBkThreadTerminateAndWaitFor& e) {
            EXPECT_EQ(e.Message, "Cannot call TerminateAndWaitFor on FreeAndTerminate threads");
        }
    }
    EXPECT_EQ(client.Echo("two"), "two");
}

TEST(TCPServer, ManyClientsAtOnceAreAllServedAndEveryWorkerEnds) {
    EchoServer server;
    server.SetActive(true);
    constexpr int threads = 8;
    constexpr int perThread = 25;
    std::atomic<int> served{0};
    std::vector<std::thread> runners;
    for (int t = 0; t < threads; ++t)
        runners.emplace_back([&, t] {
            // Each runner keeps its clients open until it ends, so up to 8 * 25 = 200 connections
            // can be live together.
            std::vector<std::unique_ptr<TestClient>> open;
            for (int i = 0; i < perThread; ++i) {
                open.push_back(std::make_unique<TestClient>(server.Port()));
                // The texts are unique, such as c3-17 for runner 3 and its client 17, so an answer
                // that went to the wrong connection would not match and would not be counted.
                const std::string text = "c" + std::to_string(t) + "-" + std::to_string(i);
                if (open.back()->Echo(text) == text) ++served;
            }
        });
    for (auto& runner : runners) runner.join();
    EXPECT_EQ(served, threads * perThread);
    EXPECT_TRUE(WaitUntil([&] { return server.LiveContexts().Count() == 0 && LiveYarnCount(server) == 1; }));
}

TEST(TCPServer, StoppingWithAThousandIdleClientsLeavesNoThreadOrDescriptor) {
    // Both ends of each connection belong to this process, so 1000 clients need about 2000
    // descriptors, and the process limit has to allow that.
    constexpr int clients = 1000;
    // A first thread brings up the runtime's own helper threads (a sanitizer's
    // background thread), so that the baseline includes them.
    std::thread([] {}).join();
    // Threads parked by earlier tests are let go first. Otherwise the trimming at the end would
    // bring the count below the baseline and the two would never be equal.
    TThreadCache::Instance().Trim();
    const std::size_t threads = ThreadCount();
    const std::size_t descriptors = DescriptorCount();
    std::vector<std::unique_ptr<TestClient>> open;
    {
        EchoServer server;
        server.SetActive(true);
        for (int i = 0; i < clients; ++i) {
            open.push_back(std::make_unique<TestClient>(server.Port()));
            ASSERT_EQ(open.back()->Echo("idle"), "idle") << i;
        }
        ASSERT_EQ(server.LiveContexts().Count(), static_cast<std::size_t>(clients));
        // The clients are still connected, so the stop has to wake and end 1000 workers that are
        // waiting for a line.
        server.SetActive(false);
        EXPECT_EQ(server.LiveContexts().Count(), 0u);
        // Only the clients' own sockets are left open.
        EXPECT_EQ(DescriptorCount(), descriptors + clients);
        for (auto& client : open) EXPECT_TRUE(client->ClosedByServer());
    }
    open.clear();
    EXPECT_EQ(DescriptorCount(), descriptors);
    // Ended workers park their OS threads in the cache; trimmed, none is left.
    EXPECT_TRUE(WaitUntil([&] {
        // Trimmed again at each try, because a worker may park its thread only after the trim
        // before.
        TThreadCache::Instance().Trim();
        return ThreadCount() == threads;
    })) << ThreadCount() << " threads now, " << threads << " before";
}

TEST(TCPServer, AFailedAcceptIsReportedAndTheListenerGoesOn) {
#if defined(__SANITIZE_ADDRESS__)
    // The undefined-behaviour checks of that build probe memory through a pipe,
    // and with no descriptor left they report sound objects as invalid. The
    // plain and thread-sanitizer builds run this test.
    GTEST_SKIP() << "needs free descriptors for the sanitizer's own checks";
#endif
    EchoServer server;
    ListenFailures failures;
    failures.Attach(server);
    server.SetActive(true);
    // The start must be complete before the limit is lowered, so that accept is what runs out of
    // descriptors and not some step of the start.
    ASSERT_TRUE(WaitUntil([&] { return LiveYarnCount(server) == 1; }));
    TestClient client;
    rlimit saved{};
    ::getrlimit(RLIMIT_NOFILE, &saved);
    const int probe = ::socket(AF_INET, SOCK_STREAM, 0);  // the next descriptor number
    ::close(probe);
    // Room for the client's own socket only: the server's accept finds none.
    rlimit tight = saved;
    // A new descriptor takes the lowest free number, and the limit is one above the highest number
    // allowed. If the probe got 20, the limit becomes 21: the client takes 20 and accept is left
    // with none.
    tight.rlim_cur = static_cast<rlim_t>(probe + 1);
    ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &tight), 0);
    const bool connected = client.Connect(server.Port());
    // The second report shows that the listener tried again after the first failure.
    const bool reported = WaitUntil([&] { return failures.Count >= 2; });
    ::setrlimit(RLIMIT_NOFILE, &saved);
    // Checked only after the old limit is back, because a failing ASSERT leaves the test at once
    // and would keep the whole process short of descriptors.
    ASSERT_TRUE(connected);
    ASSERT_TRUE(reported);
    {
        std::lock_guard guard(failures.Lock);
        EXPECT_EQ(failures.LastError, EMFILE);
    }
    EXPECT_TRUE(server.Active());
    // The connection made under the tight limit stayed in the backlog, so it is accepted and
    // served without connecting anew.
    EXPECT_EQ(client.Echo("served"), "served");
}

TEST(TCPServer, AnExceptionFromOnBeforeListenerRunEndsTheListenerBeforeAnyAccept) {
    EchoServer server;
    server.OnBeforeListenerRun = [](TBkThread*) { throw EBkException("no start"); };
    // Returns normally although the hook throws: the exception ends the listener's thread, which
    // keeps the text for FailureMessage.
    server.SetActive(true);
    TBkListenerThread* listener = server.Listeners()->LockList().front();
    server.Listeners()->UnlockList();
    ASSERT_TRUE(WaitUntil([&] { return listener->Finished(); }));
    EXPECT_EQ(listener->FailureMessage(), "no start");
    // Not even the spare exists, since the listener ended before it made one.
    EXPECT_EQ(LiveYarnCount(server), 0u);
    server.SetActive(false);
}

TEST(TCPServer, SchedulerAndIOHandlerCannotChangeWhileActive) {
    EchoServer server;
    server.SetActive(true);
    // Both objects are declared after the server and so are destroyed before it; a refused call
    // must not leave the server holding either.
    TBkSchedulerOfThreadDefault other;
    TBkServerIOHandlerStack otherHandler;
    try {
        server.SetScheduler(&other);
        ADD_FAILURE() << "no exception";
    } catch (const EBkException& e) {
        EXPECT_EQ(e.Message, "Cannot change the scheduler while the server is Active.");
    }
    try {
        server.SetIOHandler(&otherHandler);
        ADD_FAILURE() << "no exception";
    } catch (const EBkException& e) {
        EXPECT_EQ(e.Message, "Cannot change the IOHandler while the server is Active.");
    }
    EXPECT_TRUE(server.OwnsScheduler());
    TestClient client(server.Port());
    EXPECT_EQ(client.Echo("unchanged"), "unchanged");
}

TEST(TCPServer, AssignedComponentsAreKeptAttachedAndForgottenWhenDestroyed) {
    EchoServer server;
    auto scheduler = std::make_unique<TBkSchedulerOfThreadDefault>();
    auto handler = std::make_unique<TBkServerIOHandlerStack>();
    // The handler is set first, so SetScheduler has to pass the scheduler on to a handler already
    // in place, which the check on SchedulerRef reads.
    server.SetIOHandler(handler.get());
    server.SetScheduler(scheduler.get());
    EXPECT_EQ(handler->SchedulerRef, scheduler.get());
    server.SetActive(true);
    EXPECT_EQ(server.Scheduler(), scheduler.get());  // an assigned scheduler is used as it is
    {
        TestClient client(server.Port());
        EXPECT_EQ(client.Echo("assigned"), "assigned");
    }
    server.SetActive(false);
    EXPECT_EQ(server.Scheduler(), scheduler.get());  // not owned: kept after the stop
    EXPECT_FALSE(server.OwnsScheduler());
    // Neither the server nor the handler owns the scheduler, so its destruction has to clear the
    // pointer in both.
    scheduler.reset();
    EXPECT_EQ(server.Scheduler(), nullptr);
    EXPECT_EQ(handler->SchedulerRef, nullptr);
    handler.reset();
    EXPECT_EQ(server.IOHandler(), nullptr);
    server.SetActive(true);  // makes its own again
    EXPECT_TRUE(server.OwnsScheduler());
    EXPECT_TRUE(server.OwnsServerIOHandler());
}

TEST(TCPServer, WhileLoadingActiveIsOnlyStoredUntilLoaded) {
    EchoServer server;
    server.BeginLoading();
    server.SetActive(true);
    // Active already answers true from the stored value although nothing listens yet; the real
    // start happens inside EndLoading.
    EXPECT_TRUE(server.Active());
    EXPECT_EQ(server.Listeners(), nullptr);
    server.EndLoading();
    EXPECT_TRUE(server.Active());
    ASSERT_NE(server.Listeners(), nullptr);
    TestClient client(server.Port());
    EXPECT_EQ(client.Echo("loaded"), "loaded");
}

TEST(TCPServer, ReuseSocketDecidesTheAddressReuseOption) {
    struct Case {
        TBkReuseSocket Reuse;
        int Expected;
    };
    // rsOSDependent sets it too: without it a restart fails while closed
    // connections hold the port in TIME_WAIT.
    for (const Case c : {Case{TBkReuseSocket::rsTrue, 1}, Case{TBkReuseSocket::rsOSDependent, 1},
                         Case{TBkReuseSocket::rsFalse, 0}}) {
        SCOPED_TRACE(static_cast<int>(c.Reuse));
        EchoServer server;
        server.ReuseSocket = c.Reuse;
        int seen = -1;
        // The option is read from the hook because the socket exists by then. The hook runs within
        // SetActive, so the value is there when that returns.
        server.OnAfterBind = [&](TComponent*) {
            socklen_t length = sizeof seen;
            ::getsockopt(server.Bindings().Items(0)->Socket(), SOL_SOCKET, SO_REUSEADDR, &seen, &length);
        };
        server.SetActive(true);
        // A set option may be reported as any nonzero number, so only zero and nonzero are told
        // apart.
        EXPECT_EQ(seen != 0, c.Expected != 0);
    }
}
