// Connections per second through the whole TCP server path: accept, worker
// start, one line echoed, close; 50 clients connect at once, again and again.
// Once with the OS thread cache, once with caching switched off (every worker
// then creates and ends its own OS thread).
//   build/release/bench/server_bench
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <string>

#include "io/BkTCPConnection.h"
#include "platform/rtl/ThreadCache.h"
#include "server/BkContext.h"
#include "server/BkCustomTCPServer.h"
#include "io/BkSocketHandle.h"

namespace {

using namespace blinket;

TBkCustomTCPServer* gServer = nullptr;
std::atomic<bool> gFailed{false};

void StartServer() {
    gServer = new TBkCustomTCPServer();
    TBkSocketHandle* binding = gServer->Bindings().Add();
    binding->IP = "127.0.0.1";
    gServer->OnServe = [](TBkContext* context) {
        TBkIOHandler* io = context->ClientConnection()->IOHandler();
        io->WriteTextLine(io->ReadLine());
    };
    gServer->SetActive(true);
}

// One client: connect, one line there and back, close. False on any failure.
bool EchoOnce(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
              ::send(fd, "ping\r\n", 6, MSG_NOSIGNAL) == 6;
    std::string reply;
    char buffer[16];
    while (ok && reply.find('\n') == std::string::npos) {
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) ok = false;
        else reply.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(fd);
    return ok && reply == "ping\r\n";
}

void RunConnections(benchmark::State& state, std::size_t capacity) {
    auto& cache = TThreadCache::Instance();
    static std::size_t saved;
    static std::uint64_t created;
    if (state.thread_index() == 0) {
        saved = cache.Capacity();
        cache.SetCapacity(capacity);
        StartServer();
        created = cache.ThreadsCreated();
    }
    // The loop's start is a barrier: the server exists from here on.
    for (auto _ : state)
        if (!EchoOnce(gServer->Bindings().Items(0)->Port)) gFailed = true;
    if (state.thread_index() == 0) {
        gServer->SetActive(false);
        delete gServer;
        gServer = nullptr;
        state.counters["os_threads_created"] = static_cast<double>(cache.ThreadsCreated() - created);
        cache.SetCapacity(saved);
        if (gFailed.exchange(false)) state.SkipWithError("a connection failed");
    }
    state.SetItemsProcessed(state.iterations());
}

void BM_ConnectionsCached(benchmark::State& state) { RunConnections(state, 256); }
void BM_ConnectionsUncached(benchmark::State& state) { RunConnections(state, 0); }

}  // namespace

BENCHMARK(BM_ConnectionsCached)->Threads(50)->UseRealTime()->MinTime(2.0);
BENCHMARK(BM_ConnectionsUncached)->Threads(50)->UseRealTime()->MinTime(2.0);
BENCHMARK_MAIN();
