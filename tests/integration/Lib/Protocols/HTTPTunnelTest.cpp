// The HTTP server as a proxy's listener: CONNECT tunnels handed to the TLS
// listener's kind of connection, met by real OpenSSL clients over loopback.
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "Lib/Protocols/BkHTTPServer.h"
#include "io/BkIOHandlerTLS.h"
#include "io/BkTLSAuthority.h"
#include "server/BkServerIOHandlerTLS.h"
#include "tests/support/Loopback.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using blinket::test::ConnectToLoopback;
using blinket::test::WaitUntil;

namespace {

const std::string Established = "HTTP/1.1 200 Connection established\r\n\r\n";
// A fatal handshake_failure alert, as a refused hello is answered.
const std::string Alert("\x15\x03\x03\x00\x02\x02\x28", 7);

// A blocking loopback client socket (30 s receive time-out); closed on destruction.
class Socket {
public:
    explicit Socket(int port) : FFd(ConnectToLoopback(port)) {
        if (FFd < 0) throw std::runtime_error("connect failed");
    }
    ~Socket() { close(FFd); }
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;

    int Fd() const { return FFd; }
    void Send(const std::string& data) const {
        ASSERT_EQ(ssize_t(data.size()), send(FFd, data.data(), data.size(), MSG_NOSIGNAL));
    }
    // The answer head, up to and with its blank line, read byte by byte so that
    // nothing after it (the tunnel's first bytes) is taken.
    std::string ReadHead() const {
        std::string head;
        char byte;
        while (head.size() < 4 || head.compare(head.size() - 4, 4, "\r\n\r\n") != 0) {
            if (recv(FFd, &byte, 1, 0) != 1) break;
            head += byte;
        }
        return head;
    }
    // Everything until the server closes (or resets: a stop may close before
    // the request was read); "(open)" appended when the 30 s receive
    // time-out came first.
    std::string ReadAll() const {
        std::string all;
        char buffer[4096];
        ssize_t n;
        while ((n = recv(FFd, buffer, sizeof buffer, 0)) > 0) all.append(buffer, size_t(n));
        return n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK) ? all + "(open)" : all;
    }

private:
    int FFd;
};

// A TLS client context; with a CA file, it checks the server's certificate
// and name against it.
class ClientContext {
public:
    explicit ClientContext(const std::string& caFile = {}) : FContext(SSL_CTX_new(TLS_client_method())) {
        if (!caFile.empty()) {
            SSL_CTX_load_verify_locations(FContext, caFile.c_str(), nullptr);
            SSL_CTX_set_verify(FContext, SSL_VERIFY_PEER, nullptr);
        }
    }
    ~ClientContext() { SSL_CTX_free(FContext); }
    ClientContext(const ClientContext&) = delete;
    ClientContext& operator=(const ClientContext&) = delete;
    SSL_CTX* Get() const { return FContext; }

private:
    SSL_CTX* FContext;
};

// One TLS session of a client over fd, asking for serverName.
class ClientSession {
public:
    ClientSession(const ClientContext& context, int fd, const char* serverName) : FSsl(SSL_new(context.Get())) {
        SSL_set_fd(FSsl, fd);
        if (serverName != nullptr) {
            SSL_set_tlsext_host_name(FSsl, serverName);
            SSL_set1_host(FSsl, serverName);
        }
    }
    ~ClientSession() { SSL_free(FSsl); }
    ClientSession(const ClientSession&) = delete;
    ClientSession& operator=(const ClientSession&) = delete;

    // Whether the handshake completed; else the reason of the error it ended with.
    bool Handshake(int& reason) {
        ERR_clear_error();
        const bool done = SSL_connect(FSsl) == 1;
        reason = done ? 0 : ERR_GET_REASON(ERR_peek_last_error());
        return done;
    }
    std::string Exchange(const std::string& request) {
        SSL_write(FSsl, request.data(), static_cast<int>(request.size()));
        std::string answer;
        char buffer[4096];
        for (int n; (n = SSL_read(FSsl, buffer, sizeof buffer)) > 0;) answer.append(buffer, size_t(n));
        return answer;
    }

private:
    SSL* FSsl;
};

// The first flight of a TLS client asking for serverName (none: no SNI).
std::string ClientHello(const char* serverName) {
    ClientContext context;
    SSL* ssl = SSL_new(context.Get());
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    if (serverName != nullptr) SSL_set_tlsext_host_name(ssl, serverName);
    SSL_set_connect_state(ssl);
    SSL_do_handshake(ssl);  // wants the server's answer
    char* data = nullptr;
    const long size = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<std::size_t>(size));
    SSL_free(ssl);
    return hello;
}

std::string Connect(const std::string& target) {
    return "CONNECT " + target + " HTTP/1.1\r\nHost: " + target + "\r\nProxy-Connection: keep-alive\r\n\r\n";
}

struct Hello {
    std::string Name, DefaultName, PeerIP;
};

struct Request {
    std::string Host, Document;
    bool OverTLS = false;
    // The server socket's TCP_QUICKACK as the request is served: 0 while the
    // kernel holds acknowledgements back (it does once the server has answered
    // the client quickly, as in a handshake), 1 once told to send them at once.
    int QuickAck = -1;
};

class HTTPTunnelTest : public ::testing::Test {
protected:
    void SetUp() override {
        tls.OnClientHello = [this](TBkIOHandlerTLS& handler, const std::string& name) {
            std::lock_guard guard(lock);
            hellos.push_back({name, handler.DefaultServerName(), handler.Binding()->PeerIP});
        };
        server.SetTunnelIOHandler(&tls);
        server.OnCommandGet = [this](TBkContext* context, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo* response) {
            TBkIOHandlerTLS* handler = context->ClientConnection()->IOHandler()->AsTLSHandler();
            int quickAck = -1;
            socklen_t length = sizeof quickAck;
            if (handler != nullptr)
                getsockopt(handler->Binding()->Socket(), IPPROTO_TCP, TCP_QUICKACK, &quickAck, &length);
            {
                std::lock_guard guard(lock);
                requests.push_back({request->Host, request->Document, handler != nullptr && !handler->PassThrough(),
                                    quickAck});
            }
            response->ContentType = "image/gif";
            response->BodyText = "placeholder";
        };
        server.OnCommandOther = [this](TBkContext*, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo*) {
            std::lock_guard guard(lock);
            others.push_back(request->Command);
        };
    }
    void TearDown() override {
        server.SetActive(false);
        if (!folder.empty()) std::filesystem::remove_all(folder);
    }

    void Start() {
        TBkSocketHandle* binding = server.Bindings().Add();
        binding->IP = "127.0.0.1";
        binding->Port = 0;
        server.SetActive(true);
        port = server.Bindings().Items(0)->Port;
        ASSERT_GT(port, 0);
    }
    // The local certificate authority in a folder of its own; its certificate file.
    std::string UseAuthority() {
        char pattern[] = "/tmp/blinket-tunnel-XXXXXX";
        EXPECT_NE(mkdtemp(pattern), nullptr);
        folder = std::string(pattern) + "/";
        tls.SetAuthority(TBkTLSAuthority::Open(folder));
        return folder + TBkTLSAuthority::CertificateFileName;
    }
    std::vector<Hello> Hellos() {
        std::lock_guard guard(lock);
        return hellos;
    }
    std::vector<Request> Requests() {
        std::lock_guard guard(lock);
        return requests;
    }
    std::size_t Others() {
        std::lock_guard guard(lock);
        return others.size();
    }

    TBkServerIOHandlerTLS tls;
    TBkHTTPServer server;
    int port = 0;
    std::string folder;
    std::mutex lock;
    std::vector<Hello> hellos;
    std::vector<Request> requests;
    std::vector<std::string> others;
};

}  // namespace

TEST_F(HTTPTunnelTest, AHandshakeThroughTheTunnelIsRefusedWithAnAlertAndCountedOnceByItsName) {
    Start();
    Socket client(port);
    client.Send(Connect("ads.example:443"));
    ASSERT_EQ(Established, client.ReadHead());
    ClientContext context;
    ClientSession session(context, client.Fd(), "ads.example");
    int reason = 0;
    EXPECT_FALSE(session.Handshake(reason));
    EXPECT_EQ(SSL_R_SSLV3_ALERT_HANDSHAKE_FAILURE, reason);
    EXPECT_EQ("", client.ReadAll());  // closed after the alert
    const std::vector<Hello> seen = Hellos();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("ads.example", seen[0].Name);
    EXPECT_EQ("127.0.0.1", seen[0].PeerIP);
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(0u, Others());
}

TEST_F(HTTPTunnelTest, AHelloSentWithTheConnectAndOneWithoutANameAreCountedToo) {
    Start();
    {
        // The hello in the same packet as the CONNECT: read from what is queued.
        Socket client(port);
        client.Send(Connect("early.example:443") + ClientHello("early.example"));
        EXPECT_EQ(Established + Alert, client.ReadAll());
    }
    {
        // No server name: the tunnel's target names the site.
        Socket client(port);
        client.Send(Connect("192.0.2.7:8443"));
        ASSERT_EQ(Established, client.ReadHead());
        client.Send(ClientHello(nullptr));
        EXPECT_EQ(Alert, client.ReadAll());
    }
    const std::vector<Hello> seen = Hellos();
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ("early.example", seen[0].Name);
    EXPECT_EQ("", seen[1].Name);
    EXPECT_EQ("192.0.2.7", seen[1].DefaultName);
}

TEST_F(HTTPTunnelTest, WithTheAuthorityTheRequestInsideTheTunnelIsServed) {
    const std::string caFile = UseAuthority();
    Start();
    Socket client(port);
    client.Send(Connect("ads.example:443"));
    ASSERT_EQ(Established, client.ReadHead());
    ClientContext context(caFile);
    ClientSession session(context, client.Fd(), "ads.example");
    int reason = 0;
    ASSERT_TRUE(session.Handshake(reason)) << reason;  // the leaf is checked against the CA and the name
    const std::string answer = session.Exchange("GET /banner.gif HTTP/1.1\r\nHost: ads.example\r\n\r\n");
    EXPECT_EQ(0u, answer.find("HTTP/1.1 200 OK\r\n"));
    EXPECT_NE(std::string::npos, answer.find("Content-Type: image/gif\r\n"));
    EXPECT_TRUE(answer.ends_with("\r\n\r\nplaceholder")) << answer;
    const std::vector<Request> seen = Requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ("ads.example", seen[0].Host);
    EXPECT_EQ("/banner.gif", seen[0].Document);
    EXPECT_TRUE(seen[0].OverTLS);
    EXPECT_TRUE(Hellos().empty());  // served, not refused
}

TEST_F(HTTPTunnelTest, TheClientsFinishedIsAcknowledgedAtOnce) {
    // A TLS 1.3 handshake ends with the client's Finished and nothing from the
    // server, so the kernel would hold that acknowledgement back for its
    // delayed-ACK timer, and a client with Nagle's algorithm on sends its
    // request only once it came. The client here sends its request right
    // behind the Finished (no Nagle), so the request is served before that
    // timer runs out: the server must have switched to quick acknowledgements
    // by then. (A timer that ran out first, on a very busy machine, switches
    // too, so this never fails without cause; the time it saves is measured
    // by bench/https_answer.py.)
    const std::string caFile = UseAuthority();
    Start();
    Socket client(port);
    client.Send(Connect("quick.example:443"));
    ASSERT_EQ(Established, client.ReadHead());
    const int one = 1;
    ASSERT_EQ(0, setsockopt(client.Fd(), IPPROTO_TCP, TCP_NODELAY, &one, sizeof one));
    ClientContext context(caFile);
    ClientSession session(context, client.Fd(), "quick.example");
    int reason = 0;
    ASSERT_TRUE(session.Handshake(reason)) << reason;
    EXPECT_EQ(0u, session.Exchange("GET /q.gif HTTP/1.1\r\nHost: quick.example\r\n\r\n").find("HTTP/1.1 200 OK\r\n"));
    const std::vector<Request> seen = Requests();
    ASSERT_EQ(1u, seen.size());
    EXPECT_EQ(1, seen[0].QuickAck);
}

TEST_F(HTTPTunnelTest, WhatIsNotTLSInsideTheTunnelIsClosed) {
    UseAuthority();
    Start();
    for (const std::string& inside : {std::string("GET / HTTP/1.1\r\nHost: ads.example\r\n\r\n"),
                                     Connect("ads.example:443"), std::string(3000, '\x16')}) {
        Socket client(port);
        client.Send(Connect("ads.example:443"));
        ASSERT_EQ(Established, client.ReadHead());
        client.Send(inside);
        EXPECT_EQ("", client.ReadAll()) << inside.substr(0, 20);
    }
    EXPECT_TRUE(Hellos().empty());
    EXPECT_TRUE(Requests().empty());
    EXPECT_EQ(0u, Others());
}

TEST_F(HTTPTunnelTest, ATargetThatIsNotHostAndPortGetsA400AndTheClose) {
    Start();
    for (const char* target : {"ads.example", "ads.example:0", "ads.example:99999", ":443",
                               "http://ads.example/", "ads..example:443", "[::1:443", "*"}) {
        Socket client(port);
        client.Send(Connect(target));
        const std::string answer = client.ReadAll();
        EXPECT_EQ(0u, answer.find("HTTP/1.1 400 Bad Request\r\n")) << target;
        EXPECT_NE(std::string::npos, answer.find("Connection: close\r\n")) << target;
        EXPECT_EQ(std::string::npos, answer.find("(open)")) << target;
    }
    EXPECT_TRUE(Hellos().empty());
    EXPECT_EQ(0u, Others());
}

TEST_F(HTTPTunnelTest, WithoutATunnelHandlerConnectIsAnotherMethod) {
    server.SetTunnelIOHandler(nullptr);
    Start();
    Socket client(port);
    client.Send(Connect("ads.example:443"));
    EXPECT_EQ(0u, client.ReadAll().find("HTTP/1.1 200 OK\r\n"));
    EXPECT_EQ(1u, Others());
}

TEST_F(HTTPTunnelTest, AStopWhileTunnelsWaitForTheirHelloEndsThem) {
    tls.HelloTimeout = 600000;  // only the stop can end the waits
    Start();
    std::vector<std::unique_ptr<Socket>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<Socket>(port));
        clients.back()->Send(Connect("wait" + std::to_string(i) + ".example:443"));
    }
    // Some have their answer and wait for the hello, some may be half-way.
    ASSERT_EQ(Established, clients[0]->ReadHead());
    server.SetActive(false);
    for (const auto& client : clients) EXPECT_EQ(std::string::npos, client->ReadAll().find("(open)"));
    EXPECT_TRUE(Hellos().empty());
}

TEST_F(HTTPTunnelTest, TheTunnelHandlerIsForgottenWhenItGoes) {
    auto gone = std::make_unique<TBkServerIOHandlerTLS>();
    server.SetTunnelIOHandler(gone.get());
    gone.reset();
    EXPECT_EQ(nullptr, server.TunnelIOHandler());
}
