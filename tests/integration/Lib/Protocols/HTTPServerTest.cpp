/*
 * Drives a running TBkHTTPServer with raw bytes over loopback sockets and checks both what comes
 * back on the wire and what its handlers were given. A test sets limits and callbacks first, then
 * calls Start, which binds a free port that the clients connect to. The handlers run on the
 * server's side and append a copy of the request to a list under a mutex; the test thread reads
 * that list through Last and Count. A refused request therefore shows twice: as an empty answer
 * and as an unchanged count.
 */
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPServer.h"
#include "Lib/Protocols/BkHTTPSession.h"
#include "platform/rtl/MemoryStream.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using namespace std::chrono_literals;
using blinket::test::ConnectToLoopback;
using blinket::test::WaitUntil;

namespace {

// What the handler saw, copied out of the request record.
struct Seen {
    // Held by value, so a test can look at them after the request has been answered and its
    // connection closed.
    std::string Command, Document, ProtocolVersion, QueryText, ParamText, FormText, Host;
    std::string CredentialUser, CredentialPassword;
    std::vector<std::string> Params;
    TBkHTTPCommandKind Kind = TBkHTTPCommandKind::hcUNKNOWN;
    // Other tells which of the two handlers ran; PostBodyPresent tells just that the body pointer
    // was set, not what it held.
    bool AuthorizationPresent = false, PostBodyPresent = false, Other = false;
    bool HasSession = false;
};

// A blocking loopback client (30 s receive time-out).
class Client {
public:
    // Throws because a gtest ASSERT cannot be used in a constructor. The destructor does not run
    // after the throw, so close is not called on the negative descriptor.
    explicit Client(int port) : FSocket(ConnectToLoopback(port)) {
        if (FSocket < 0) throw std::runtime_error("connect failed");
    }
    ~Client() { close(FSocket); }
    // MSG_NOSIGNAL turns a write to a closed connection into an error return; without it SIGPIPE
    // would end the whole test program. A failed ASSERT leaves just this function, so the test
    // itself goes on.
    void Send(const std::string& data) { ASSERT_EQ(ssize_t(data.size()), send(FSocket, data.data(), data.size(), MSG_NOSIGNAL)); }
    // False once the server has closed.
    bool TrySend(const std::string& data) { return send(FSocket, data.data(), data.size(), MSG_NOSIGNAL) > 0; }
    void ShutdownWrite() { shutdown(FSocket, SHUT_WR); }
    // Everything until the server closes (or the 30 s receive time-out).
    std::string ReadAll() {
        std::string all;
        char buffer[4096];
        // Zero (closed) and -1 (time-out or reset) both end the loop, so an empty result means
        // that no byte came, not that the server closed in good order.
        for (ssize_t n; (n = recv(FSocket, buffer, sizeof buffer, 0)) > 0;) all.append(buffer, size_t(n));
        return all;
    }
    // True when the server closes without sending a byte; false when it sends
    // something or the 30 s receive time-out comes first.
    bool ClosedWithoutAnswer() {
        char byte;
        // Stricter than comparing ReadAll with "": an error return of -1 gives false here, and
        // just an orderly close gives 0.
        return recv(FSocket, &byte, 1, 0) == 0;
    }
    // Reads until text holds one complete response with the given body length.
    std::string ReadResponse(std::size_t bodyLength) {
        // Counts bytes instead of waiting for the close, because a kept-alive connection stays
        // open after the answer. With the blank line found at 100 and a body of 5, it returns once
        // 109 bytes are in. On a close or time-out it returns what has come so far.
        std::string all;
        char buffer[4096];
        while (true) {
            const auto end = all.find("\r\n\r\n");
            if (end != std::string::npos && all.size() >= end + 4 + bodyLength) return all;
            const ssize_t n = recv(FSocket, buffer, sizeof buffer, 0);
            if (n <= 0) return all;
            all.append(buffer, size_t(n));
        }
    }

private:
    int FSocket;
};

// Shared by the tests below: a server with two recording handlers, not yet started, so that a test
// can still change its settings.
class HTTPServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Records before it may throw, so a request whose handler fails is counted as well.
        server.OnCommandGet = [this](TBkContext*, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo* response) {
            Record(*request, false);
            if (request->Document == "/fail") throw Exception("handler failed");
            response->ContentType = "text/plain";
            response->BodyText = "hello";
        };
        // Leaves the response untouched; the server still answers 200.
        server.OnCommandOther = [this](TBkContext*, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo*) {
            Record(*request, true);
        };
    }
    // Stops the server while the mutex and the list still exist. Both are declared after the
    // server and so are destroyed before it, yet its handlers use them.
    void TearDown() override { server.SetActive(false); }

    void Start() {
        TBkSocketHandle* binding = server.Bindings().Add();
        binding->IP = "127.0.0.1";
        // Port 0 lets the system pick a free port, so runs side by side do not collide. The real
        // number can be read from the binding only after activation.
        binding->Port = 0;
        server.SetActive(true);
        port = server.Bindings().Items(0)->Port;
        ASSERT_GT(port, 0);
    }

    // Called from the server's threads, several at once in the many-clients test. The copy is
    // built outside the lock, which is held just for the append.
    void Record(TBkHTTPRequestInfo& request, bool other) {
        Seen seen;
        seen.Command = request.Command;
        seen.Document = request.Document;
        seen.ProtocolVersion = request.ProtocolVersion;
        seen.QueryText = request.QueryText;
        seen.ParamText = request.ParamText;
        seen.FormText = request.FormText;
        seen.Host = request.Host;
        seen.CredentialUser = request.CredentialUser;
        seen.CredentialPassword = request.CredentialPassword;
        seen.Params = request.ParamList.ToVector();
        seen.Kind = request.CommandKind;
        seen.AuthorizationPresent = request.AuthorizationPresent;
        seen.PostBodyPresent = request.PostBody != nullptr;
        seen.HasSession = request.CurrentSession != nullptr;
        seen.Other = other;
        std::lock_guard guard(lock);
        requests.push_back(seen);
    }

    // One request on a fresh connection; returns the whole answer.
    std::string Exchange(const std::string& data) {
        // ReadAll returns when the server closes, so this suits requests after which the
        // connection is not kept alive; otherwise it would sit out the receive time-out.
        Client client(port);
        client.Send(data);
        return client.ReadAll();
    }

    Seen Last() {
        std::lock_guard guard(lock);
        EXPECT_FALSE(requests.empty());
        // Calling back() on an empty vector is undefined, so a missing request yields a default
        // Seen along with the failed expectation.
        return requests.empty() ? Seen{} : requests.back();
    }
    std::size_t Count() {
        std::lock_guard guard(lock);
        return requests.size();
    }

    TBkHTTPServer server;
    int port = 0;
    // Guards requests, which the server's threads write and the test thread reads.
    std::mutex lock;
    std::vector<Seen> requests;
};

}  // namespace

TEST_F(HTTPServerTest, RequestLineTargetAndQueryAreParsed) {
    Start();
    // The lower-case method must arrive as "GET" and %20 as a space, and the status line says
    // HTTP/1.1 even to a 1.0 client. A find result of 0 means that the answer starts with the
    // text.
    const std::string answer = Exchange("get /a%20b?x=1&y=2 HTTP/1.0\r\nHost: h\r\n\r\n");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n"));
    const Seen seen = Last();
    EXPECT_EQ("GET", seen.Command);
    EXPECT_EQ(TBkHTTPCommandKind::hcGET, seen.Kind);
    EXPECT_EQ("HTTP/1.0", seen.ProtocolVersion);
    EXPECT_EQ("/a b", seen.Document);
    EXPECT_EQ("x=1&y=2", seen.QueryText);
    EXPECT_EQ("x=1&y=2", seen.ParamText);
    EXPECT_EQ((std::vector<std::string>{"x=1", "y=2"}), seen.Params);
    EXPECT_FALSE(seen.Other);
}

TEST_F(HTTPServerTest, MethodsAndTargetsReachTheRightHandler) {
    Start();
    // Two rows are easy to misread. "GET /" has no version, and its last word is expected as the
    // version, leaving the document empty. The absolute target is split into host and path, with
    // the port 8080 dropped from the host.
    struct Case {
        std::string request;
        bool other;
        TBkHTTPCommandKind kind;
        std::string document, version, host;
    } cases[] = {
        {"OPTIONS * HTTP/1.1\r\n\r\n", true, TBkHTTPCommandKind::hcOPTIONS, "*", "HTTP/1.1", ""},
        {"PATCH /p HTTP/1.1\r\n\r\n", true, TBkHTTPCommandKind::hcUNKNOWN, "/p", "HTTP/1.1", ""},
        {"GET /\r\n\r\n", false, TBkHTTPCommandKind::hcGET, "", "/", ""},
        {"GET http://ads.example:8080/path/f.gif HTTP/1.1\r\n\r\n", false, TBkHTTPCommandKind::hcGET,
         "/path/f.gif", "HTTP/1.1", "ads.example"},
        {"HEAD /h HTTP/1.1\r\nHost: given\r\n\r\n", false, TBkHTTPCommandKind::hcHEAD, "/h", "HTTP/1.1",
         "given"},
        {"DELETE /d HTTP/1.1\r\n\r\n", true, TBkHTTPCommandKind::hcDELETE, "/d", "HTTP/1.1", ""},
    };
    for (const auto& c : cases) {
        const std::string answer = Exchange(c.request);
        EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n")) << c.request;
        // The handler has already recorded the request by the time its answer is complete, so no
        // wait is needed here.
        const Seen seen = Last();
        EXPECT_EQ(c.other, seen.Other) << c.request;
        EXPECT_EQ(c.kind, seen.Kind) << c.request;
        EXPECT_EQ(c.document, seen.Document) << c.request;
        EXPECT_EQ(c.version, seen.ProtocolVersion) << c.request;
        EXPECT_EQ(c.host, seen.Host) << c.request;
    }
}

TEST_F(HTTPServerTest, FormBodyIsJoinedWithTheQuery) {
    Start();
    Exchange(
        "POST /f?c=3 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
        "Content-Length: 5\r\n\r\na=1&b");
    const Seen seen = Last();
    EXPECT_EQ("a=1&b", seen.FormText);
    // The body comes first, then the query: "a=1&b" and "c=3" join with "&". A name without "="
    // stays an entry of its own.
    EXPECT_EQ("a=1&b&c=3", seen.ParamText);
    EXPECT_EQ((std::vector<std::string>{"a=1", "b", "c=3"}), seen.Params);
    EXPECT_FALSE(seen.PostBodyPresent);

    // A charset parameter makes it another content type: only the query is listed.
    Exchange(
        "POST /f?c=3 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded; charset=utf-8\r\n"
        "Content-Length: 3\r\n\r\nd=4");
    EXPECT_EQ((std::vector<std::string>{"c=3"}), Last().Params);
}

TEST_F(HTTPServerTest, PostWithoutLengthReadsUntilTheClientCloses) {
    Start();
    Client client(port);
    client.Send("POST /up HTTP/1.1\r\n\r\nall of ");
    client.Send("the body");
    // Without a Content-Length this half-close is what marks the end of the body, while the client
    // can still read.
    client.ShutdownWrite();
    // The handler gets the whole body. The answer itself is not sent: seeing the
    // client's close shuts the socket, so the handler may run after ReadAll ends.
    client.ReadAll();
    ASSERT_TRUE(WaitUntil([&] { return Count() == 1; }));
    EXPECT_EQ("all of the body", Last().FormText);
}

TEST_F(HTTPServerTest, BasicCredentialsAndOtherSchemes) {
    Start();
    // "user:pa:ss" in Base64.
    Exchange("GET / HTTP/1.1\r\nAuthorization: Basic dXNlcjpwYTpzcw==\r\n\r\n");
    Seen seen = Last();
    EXPECT_TRUE(seen.AuthorizationPresent);
    EXPECT_EQ("user", seen.CredentialUser);
    // The split is at the first colon, so a password may hold colons itself.
    EXPECT_EQ("pa:ss", seen.CredentialPassword);

    const std::size_t before = Count();
    EXPECT_EQ("", Exchange("GET / HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n"));
    EXPECT_EQ(before, Count());  // closed without calling the handler
}

TEST_F(HTTPServerTest, MalformedRequestsCloseWithoutAnAnswer) {
    server.MaximumHeaderLineCount = 3;
    Start();
    EXPECT_EQ("", Exchange("NOSPACE\r\n\r\n"));
    EXPECT_EQ("", Exchange("\r\n"));
    // Limit + 1 header lines are accepted; one more is too many.
    EXPECT_EQ(0u, Exchange("GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\n\r\n").find("HTTP/1.1 200"));
    EXPECT_EQ("", Exchange("GET / HTTP/1.1\r\na: 1\r\nb: 2\r\nc: 3\r\nd: 4\r\ne: 5\r\n\r\n"));
    // Of the four requests just the one with four header lines reached the handler.
    EXPECT_EQ(1u, Count());
}

TEST_F(HTTPServerTest, HandlerErrorBecomesA500WithItsMessage) {
    Start();
    const std::string answer = Exchange("GET /fail HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 500 Internal Server Error\r\n"));
    // Including the blank line in the search proves that the message starts the body and is not
    // merely somewhere in the headers.
    EXPECT_NE(std::string::npos, answer.find("\r\n\r\nhandler failed"));
    // The server keeps serving.
    EXPECT_EQ(0u, Exchange("GET /ok HTTP/1.1\r\n\r\n").find("HTTP/1.1 200 OK"));
}

TEST_F(HTTPServerTest, KeepAliveOnlyWhenEnabledAndAskedForExactly) {
    Start();
    {
        Client client(port);  // KeepAlive off: one request per connection
        client.Send("GET /1 HTTP/1.1\r\nConnection: keep-alive\r\n\r\n");
        const std::string answer = client.ReadAll();
        EXPECT_NE(std::string::npos, answer.find("Connection: close\r\n"));
    }
    server.SetActive(false);
    server.KeepAlive = true;
    // After the first run the binding holds the port it was given; back to 0, the restart gets a
    // free one again, and the clients need the new number.
    server.Bindings().Items(0)->Port = 0;
    server.SetActive(true);
    port = server.Bindings().Items(0)->Port;
    {
        Client client(port);
        client.Send("GET /1 HTTP/1.1\r\nConnection: Keep-Alive\r\n\r\n");
        // The body "hello" is 5 bytes. ReadAll would wait here, since this connection stays open
        // for the next request.
        const std::string first = client.ReadResponse(5);
        EXPECT_NE(std::string::npos, first.find("Connection: keep-alive\r\n"));
        // The header value is compared as a whole, ignoring case: "Keep-Alive" was accepted above,
        // but a list that merely contains keep-alive is not.
        client.Send("GET /2 HTTP/1.1\r\nConnection: keep-alive, Upgrade\r\n\r\n");
        const std::string second = client.ReadAll();  // the second one closes
        EXPECT_NE(std::string::npos, second.find("Connection: close\r\n"));
        EXPECT_EQ("/2", Last().Document);
    }
}

TEST_F(HTTPServerTest, SessionStateRules) {
    // Accepted because the server is not running yet; the same call after Start throws.
    server.SetSessionState(true);
    Start();
    // Timeout 0: sessions are switched off by the start.
    EXPECT_FALSE(server.SessionState());
    EXPECT_THROW(server.SetSessionState(true), EBkHTTPCannotSwitchSessionStateWhenActive);
    Exchange("GET / HTTP/1.1\r\n\r\n");
    EXPECT_FALSE(Last().HasSession);
}

TEST_F(HTTPServerTest, SessionsStartFindAndEndOnStop) {
    std::atomic<int> started{0}, ended{0};
    server.SetSessionState(true);
    server.AutoStartSession = true;
    // A time-out other than 0 is needed for sessions to stay on through the start.
    server.SessionTimeOut = 60000;
    server.OnSessionStart = [&](TBkHTTPSession*) { ++started; };
    server.OnSessionEnd = [&](TBkHTTPSession*) { ++ended; };
    Start();
    ASSERT_TRUE(server.SessionState());
    const std::string first = Exchange("GET / HTTP/1.1\r\n\r\n");
    const auto at = first.find("Set-Cookie: BKHTTPSESSIONID=");
    ASSERT_NE(std::string::npos, at);
    // "Set-Cookie: BKHTTPSESSIONID=" is 28 characters long, and the id after it takes 15.
    const std::string id = first.substr(at + 28, 15);
    EXPECT_TRUE(Last().HasSession);

    // The cookie finds the same session: no new cookie, no new session.
    const std::string second = Exchange("GET / HTTP/1.1\r\nCookie: a=1; BKHTTPSESSIONID=" + id + "\r\n\r\n");
    EXPECT_EQ(std::string::npos, second.find("Set-Cookie:"));
    EXPECT_TRUE(Last().HasSession);
    EXPECT_EQ(1, started);

    // Stopping ends the open session, and it happens while the two counters that the callbacks
    // hold by reference still exist.
    server.SetActive(false);
    EXPECT_EQ(1, ended);
}

TEST_F(HTTPServerTest, ManyClientsAtOnceAreAllAnswered) {
    Start();
    constexpr int clients = 40;
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    for (int i = 0; i < clients; ++i)
        threads.emplace_back([&, i] {
            Client client(port);
            client.Send("GET /" + std::to_string(i) + " HTTP/1.1\r\n\r\n");
            const std::string answer = client.ReadAll();
            // Checks both ends of the answer, so a truncated one does not count. The size test
            // keeps the subtraction from wrapping below zero on a short answer.
            if (answer.find("HTTP/1.1 200 OK") == 0 && answer.size() >= 5 &&
                answer.compare(answer.size() - 5, 5, "hello") == 0)
                ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(clients, ok);
    EXPECT_EQ(std::size_t(clients), Count());
}

TEST(HTTPServerEnd, AFailingSessionEndHandlerDoesNotEndTheProcessFromTheDestructor) {
    int ended = 0;
    // On the heap, so that reset() runs the destructor at a chosen point. An exception leaving a
    // destructor would by default call std::terminate and take the test program with it.
    auto server = std::make_unique<TBkHTTPServer>();
    server->SetSessionState(true);
    server->SessionTimeOut = 60000;
    server->OnSessionEnd = [&](TBkHTTPSession*) {
        ++ended;
        throw Exception("session end failed");
    };
    TBkSocketHandle* binding = server->Bindings().Add();
    binding->IP = "127.0.0.1";
    binding->Port = 0;
    server->SetActive(true);
    // Opens a session straight in the list, without a request, so that there is one to end.
    ASSERT_NE(nullptr, server->SessionList()->StartNewSession("127.0.0.1"));
    server.reset();  // switches off, ending the session, inside the destructor
    EXPECT_GE(ended, 1);
}

TEST_F(HTTPServerTest, SilentClientIsStillHandedOverAndServedOnceWhenItSpeaks) {
    // A client that connects and says nothing gets its worker, holds nobody
    // up, and is served and counted once when it speaks.
    std::atomic<int> connected{0};
    server.OnConnect = [&](TBkContext*) { ++connected; };
    Start();
    Client silent(port);
    EXPECT_EQ(0u, Exchange("GET /other HTTP/1.1\r\n\r\n").find("HTTP/1.1 200 OK"));
    // Both connections must be reported, the silent one included, before it has sent a byte. The
    // callback runs on the server's side, hence the wait.
    ASSERT_TRUE(WaitUntil([&] { return connected == 2; }));
    silent.Send("GET /late HTTP/1.1\r\n\r\n");
    EXPECT_EQ(0u, silent.ReadAll().find("HTTP/1.1 200 OK"));
    EXPECT_EQ(2u, Count());
    EXPECT_EQ("/late", Last().Document);
}

TEST_F(HTTPServerTest, AHeadNotWholeWithinTheTimeOutClosesTheConnectionWhileOthersAreServed) {
    server.HeadTimeout = 300;
    Start();
    // Nothing, half a request line, a head without its blank line, and a head
    // sent so slowly that no single wait runs out but the whole does.
    Client silent(port), halfLine(port), halfHead(port), slow(port);
    halfLine.Send("GET /ha");
    halfHead.Send("GET /half HTTP/1.1\r\nHost: x\r\n");
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        // TrySend, because the server is expected to close in the middle of this; the first failed
        // send ends the loop. The 100 rounds of 50 ms cap it at about 5 seconds.
        slow.TrySend("GET /slow HTTP/1.1\r\n");
        for (int i = 0; i < 100 && !stop && slow.TrySend("X: y\r\n"); ++i) std::this_thread::sleep_for(50ms);
    });
    EXPECT_EQ(0u, Exchange("GET /other HTTP/1.1\r\n\r\n").find("HTTP/1.1 200 OK"));
    // ReadAll fits here because closing on a client that is still sending can end in a reset,
    // which it also reports as empty.
    for (Client* client : {&silent, &halfLine, &halfHead, &slow}) EXPECT_EQ("", client->ReadAll());
    stop = true;
    trickle.join();
    EXPECT_EQ(1u, Count());
}

TEST_F(HTTPServerTest, HeaderBytesAndBodiesAreBounded) {
    server.MaximumHeaderBytes = 1000;
    server.MaximumBodyKept = 10;
    Start();
    const std::string header = "X-A: " + std::string(990, 'a') + "\r\n";  // 995 bytes
    // "X: 12" adds 5 bytes to the 995 and lands exactly on the limit of 1000; "X: 123" below makes
    // 1001 and is refused. The request line and the line ends are not part of this sum.
    EXPECT_EQ(0u, Exchange("GET /in HTTP/1.1\r\n" + header + "X: 12\r\n\r\n").find("HTTP/1.1 200 OK"));
    EXPECT_EQ("", Exchange("GET /out HTTP/1.1\r\n" + header + "X: 123\r\n\r\n"));
    // The first bytes of a body are kept and parsed; the rest is read and dropped.
    const std::string body = "a=1&b=2&c=3&" + std::string(100000, 'z');
    EXPECT_EQ(0u, Exchange("POST /form HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body)
                      .find("HTTP/1.1 200 OK"));
    // The cut at 10 bytes falls inside the third pair, so "c=" arrives without its value, and the
    // client still gets a normal answer.
    EXPECT_EQ("a=1&b=2&c=", Last().FormText);
    EXPECT_EQ((std::vector<std::string>{"a=1", "b=2", "c="}), Last().Params);
    // The requests for /in and /form; /out was closed before a handler saw it.
    EXPECT_EQ(2u, Count());
}

TEST_F(HTTPServerTest, AStalledBodyClosesTheConnectionWhileOthersAreServed) {
    server.BodyTimeout = 300;
    Start();
    // A head announcing a body and then nothing, and one with part of its body.
    Client headOnly(port), partOfBody(port);
    const std::string head = "POST /collect HTTP/1.1\r\nHost: ads.example\r\nContent-Length: 1000\r\n\r\n";
    headOnly.Send(head);
    // Sends 10 of the 1000 bytes announced, so the server is left waiting in the middle of the
    // body.
    partOfBody.Send(head + "0123456789");
    EXPECT_EQ(0u, Exchange("GET /other HTTP/1.1\r\n\r\n").find("HTTP/1.1 200 OK"));
    // An orderly close is asked for, so the client's own receive time-out cannot pass for the
    // server giving up.
    EXPECT_TRUE(headOnly.ClosedWithoutAnswer());
    EXPECT_TRUE(partOfBody.ClosedWithoutAnswer());
    // Just /other; a request whose body never completes does not reach a handler.
    EXPECT_EQ(1u, Count());
}
