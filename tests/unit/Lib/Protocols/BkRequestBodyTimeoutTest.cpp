// The request loop's body time-out on a scripted connection with a fake clock:
// which bodies are read whole and which close the connection, without waiting.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Lib/Protocols/BkHTTPServer.h"
#include "io/BkIOExceptions.h"
#include "io/BkTCPConnection.h"
#include "server/BkContext.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;
using blinket::test::TScriptedIOHandler;

namespace {

std::string PostHead(const std::string& length) {
    return "POST /collect HTTP/1.1\r\nHost: ads.example\r\n" +
           (length.empty() ? std::string() : "Content-Length: " + length + "\r\n") + "\r\n";
}

}  // namespace

TEST(RequestBodyTimeout, ABodyMustKeepArrivingButMayTakeAnyTimeInAll) {
    // Time-out 30 s, steps of 1 KiB (the defaults). Arrivals after the head:
    // (bytes, ms after the one before). Served: the handler got the whole body
    // and the client its answer; else the connection closed at ClosedAt ms
    // after the head without an answer.
    struct Case {
        const char* Name;
        std::string Length;  // empty: no Content-Length, the body ends with the close
        std::vector<std::pair<std::string, std::uint32_t>> Arrivals;
        bool PeerCloses;
        std::uint32_t ClosedAt;  // 0: served
    };
    const std::string kib(1024, 'a');
    std::vector<std::pair<std::string, std::uint32_t>> steady, trickle;
    for (int i = 0; i < 40; ++i) steady.emplace_back(kib, 25000);   // 40 KiB over 1000 s
    for (int i = 0; i < 40; ++i) trickle.emplace_back("a", 10000);  // 1 byte every 10 s
    const std::vector<Case> cases = {
        {"the whole body at once", "5", {{"a=1&b", 0}}, false, 0},
        {"a steady slow upload, far longer than the time-out in all", "40960", steady, false, 0},
        {"the last step shorter than a KiB", "1030", {{kib, 29000}, {"abcdef", 29000}}, false, 0},
        {"the head, then silence", "1000", {}, false, 30000},
        {"part of the body, then silence", "1000", {{"0123456789", 5000}}, false, 30000},
        {"a stall after a whole step starts from that step", "4096", {{kib + kib, 20000}}, false, 50000},
        {"a trickle slower than a KiB in 30 s", "40", trickle, false, 30000},
        {"a body until the close that stalls", "", {{"abc", 1000}}, false, 30000},
        {"a body until the close", "", {{kib, 20000}, {"abc", 20000}}, true, 0},
    };
    TBkHTTPServer server;
    std::string seenBody;
    int served = 0;
    server.OnCommandGet = [&](TBkContext*, TBkHTTPRequestInfo* request, TBkHTTPResponseInfo* response) {
        ++served;
        seenBody = request->FormText;
        response->BodyText = "ok";
    };
    for (const Case& c : cases) {
        served = 0;
        auto* handler = new TScriptedIOHandler;
        handler->Arrive(PostHead(c.Length));
        std::string body;
        for (const auto& [bytes, delay] : c.Arrivals) {
            handler->Arrive(bytes, delay);
            body += bytes;
        }
        if (c.PeerCloses)
            handler->PeerCloses();
        else
            handler->Silence();
        auto connection = std::make_unique<TBkTCPConnection>();
        connection->SetIOHandler(std::unique_ptr<TBkIOHandler>(handler));
        TBkContext context(std::move(connection), nullptr, nullptr);
        const std::uint32_t start = handler->Clock;
        if (c.ClosedAt == 0 && c.PeerCloses) {
            // A client that closed its side is not answered.
            EXPECT_THROW(server.ExecuteConnection(&context), EBkConnClosedGracefully) << c.Name;
            EXPECT_EQ(1, served) << c.Name;
            EXPECT_EQ(body, seenBody) << c.Name;
        } else if (c.ClosedAt == 0) {
            EXPECT_FALSE(server.ExecuteConnection(&context)) << c.Name;
            EXPECT_EQ(1, served) << c.Name;
            EXPECT_EQ(body, seenBody) << c.Name;
            EXPECT_EQ(0u, handler->AllSent().find("HTTP/1.1 200 OK")) << c.Name;
        } else {
            EXPECT_THROW(server.ExecuteConnection(&context), EBkReadTimeout) << c.Name;
            EXPECT_EQ(0, served) << c.Name;
            EXPECT_EQ("", handler->AllSent()) << c.Name;
            EXPECT_EQ(c.ClosedAt, handler->Clock - start) << c.Name;
        }
        EXPECT_FALSE(handler->IsOpen()) << c.Name;
    }
}

TEST(RequestBodyTimeout, ZeroSwitchesTheLimitOff) {
    TBkHTTPServer server;
    server.BodyTimeout = 0;
    int served = 0;
    server.OnCommandGet = [&](TBkContext*, TBkHTTPRequestInfo*, TBkHTTPResponseInfo*) { ++served; };
    auto* handler = new TScriptedIOHandler;
    handler->Arrive(PostHead("3")).Arrive("a", 100000).Arrive("bc", 100000);
    auto connection = std::make_unique<TBkTCPConnection>();
    connection->SetIOHandler(std::unique_ptr<TBkIOHandler>(handler));
    TBkContext context(std::move(connection), nullptr, nullptr);
    EXPECT_FALSE(server.ExecuteConnection(&context));
    EXPECT_EQ(1, served);
}
