// A load client for HTTPS with one request per connection, for bench/vs-nginx:
// CLIENTS threads for SECONDS seconds, each connection a full TLS handshake
// (no session reuse) whose server name cycles through NAMES names, then one
// GET with Connection: close read to the end. Certificates are not verified:
// the client's cost is then the same whichever server answers. Prints one line
// "LOADJSON {...}" with the requests answered 200, the errors, the bytes, the
// duration and the latency percentiles.
//   https_load PORT CLIENTS SECONDS NAMES
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <openssl/ssl.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

struct TTally {
    std::mutex Lock;
    long Errors = 0;
    long long Bytes = 0;
    std::vector<double> LatenciesUs;  // of the requests answered 200
};

// One connection: handshake with server name `name`, GET, read to the end.
// The answer's size, or -1 when it was not a whole 200 answer.
long OneRequest(SSL_CTX* context, const sockaddr_in& to, const std::string& name) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return -1;
    long size = -1;
    SSL* tls = nullptr;
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0 &&
        (tls = SSL_new(context)) != nullptr && SSL_set_fd(tls, fd) == 1 &&
        SSL_set_tlsext_host_name(tls, name.c_str()) == 1 && SSL_connect(tls) == 1) {
        const std::string request = "GET /banner.gif HTTP/1.1\r\nHost: " + name + "\r\nConnection: close\r\n\r\n";
        if (SSL_write(tls, request.data(), static_cast<int>(request.size())) > 0) {
            std::string answer;
            char block[4096];
            for (int n; (n = SSL_read(tls, block, sizeof block)) > 0;) answer.append(block, static_cast<std::size_t>(n));
            if (answer.rfind("HTTP/1.1 200", 0) == 0) size = static_cast<long>(answer.size());
        }
    }
    SSL_free(tls);
    ::close(fd);
    return size;
}

double Percentile(std::vector<double>& values, double fraction) {
    if (values.empty()) return 0;
    const std::size_t at = std::min(values.size() - 1, static_cast<std::size_t>(fraction * static_cast<double>(values.size())));
    std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(at), values.end());
    return values[at];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: https_load PORT CLIENTS SECONDS NAMES\n");
        return 2;
    }
    const int port = std::atoi(argv[1]);
    const int clients = std::atoi(argv[2]);
    const int seconds = std::atoi(argv[3]);
    const int names = std::atoi(argv[4]);
    if (port <= 0 || port > 65535 || clients <= 0 || seconds <= 0 || names <= 0) {
        std::fprintf(stderr, "https_load: PORT, CLIENTS, SECONDS and NAMES must be positive numbers\n");
        return 2;
    }
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    if (context == nullptr) return 1;
    SSL_CTX_set_verify(context, SSL_VERIFY_NONE, nullptr);
    SSL_CTX_set_session_cache_mode(context, SSL_SESS_CACHE_OFF);
    static const unsigned char alpn[] = {8, 'h', 't', 't', 'p', '/', '1', '.', '1'};
    SSL_CTX_set_alpn_protos(context, alpn, sizeof alpn);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<std::uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);

    TTally tally;
    const Clock::time_point start = Clock::now();
    const Clock::time_point end = start + std::chrono::seconds(seconds);
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
        threads.emplace_back([&, c] {
            long errors = 0;
            long long bytes = 0;
            std::vector<double> latencies;
            for (int i = c; Clock::now() < end; i += clients) {
                const std::string name = "host" + std::to_string(i % names) + ".bench.example";
                const Clock::time_point sent = Clock::now();
                const long size = OneRequest(context, to, name);
                if (size < 0) {
                    ++errors;
                    continue;
                }
                bytes += size;
                latencies.push_back(std::chrono::duration<double, std::micro>(Clock::now() - sent).count());
            }
            std::lock_guard<std::mutex> hold(tally.Lock);
            tally.Errors += errors;
            tally.Bytes += bytes;
            tally.LatenciesUs.insert(tally.LatenciesUs.end(), latencies.begin(), latencies.end());
        });
    }
    for (std::thread& t : threads) t.join();
    const double durationUs = std::chrono::duration<double, std::micro>(Clock::now() - start).count();
    const std::size_t requests = tally.LatenciesUs.size();
    const double p50 = Percentile(tally.LatenciesUs, 0.50);
    const double p99 = Percentile(tally.LatenciesUs, 0.99);
    std::printf("LOADJSON {\"requests\": %zu, \"errors\": %ld, \"bytes\": %lld, \"duration_us\": %.0f, "
                "\"p50_us\": %.0f, \"p99_us\": %.0f}\n",
                requests, tally.Errors, tally.Bytes, durationUs, p50, p99);
    SSL_CTX_free(context);
    return 0;
}
