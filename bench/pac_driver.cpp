// What bench/pac_size.py and bench/route_page_load.py run: the proxy
// auto-config of a block, as Blinket builds it, written to a file with the
// blocked domains beside it (one a line) for the benchmarks to sample.
//   pac_driver lists PAC NAMES         the installed EasyList and EasyPrivacy
//   pac_driver generate N PAC NAMES    N generated domains
// The lists' set is the one the index gets (domains with everything under
// them, exact names, allowed names under a block). Prints "key value" lines:
// the set's counts, the auto-config's bytes (or the
// bytes it would need, when it is refused as too large for browsers) and the
// build time (median of 5, wall clock).
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/blocking/ProxyAutoConfig.h"
#include "bench_block.h"

using namespace blinket;

namespace {

constexpr const char* kProxy = "127.0.0.1:3128";

// Builds the auto-config five times; writes it and the domains; prints the figures.
int Build(const TProxyAutoConfigSet& set, const std::string& pacPath, const std::string& namesPath) {
    std::vector<double> times;
    std::string pac;
    std::size_t needed = 0;
    for (int round = 0; round < 5; ++round) {
        const auto start = std::chrono::steady_clock::now();
        try {
            pac = ProxyAutoConfig(set, {kProxy});
        } catch (const EProxyAutoConfig& e) {
            // "the block needs a proxy auto-config of N bytes; ...": N is what matters here.
            const std::size_t at = e.Message.find(" of ");
            needed = at == std::string::npos ? 0 : std::stoul(e.Message.substr(at + 4));
        }
        times.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
    }
    std::printf("domains %zu\nexact %zu\nallowed %zu\n", set.Domains.size(), set.Exact.size(), set.Allowed.size());
    if (needed > 0)
        std::printf("refused_bytes %zu\n", needed);
    else
        std::printf("pac_bytes %zu\n", pac.size());
    std::printf("build_ms %.1f\n", bench::Median(times) * 1000);
    std::ofstream(pacPath, std::ios::binary) << pac;
    std::ofstream names(namesPath);
    for (const std::string& name : set.Domains) names << name << "\n";
    return 0;
}

int Lists(const std::string& pacPath, const std::string& namesPath) {
    const bench::TInstalledLists lists = bench::InstalledLists();
    // The entries that decide something, as the index gets them.
    TProxyAutoConfigSet set;
    for (const TDomainEntry& entry : lists.Set.Entries()) {
        std::vector<std::string>& part = entry.Rule == TDomainRule::Subtree ? set.Domains
                                         : entry.Rule == TDomainRule::Exact ? set.Exact
                                                                            : set.Allowed;
        part.push_back(entry.Name);
    }
    if (set.Domains.empty()) {
        std::fputs("pac_driver: no uBlock Origin lists installed (webext-ublock-origin-firefox)\n", stderr);
        return 1;
    }
    std::printf("lists %s\n", lists.Names.c_str());
    return Build(set, pacPath, namesPath);
}

int Generate(std::size_t count, const std::string& pacPath, const std::string& namesPath) {
    TProxyAutoConfigSet set;
    set.Domains.reserve(count);
    for (std::size_t i = 0; i < count; ++i) set.Domains.push_back(bench::GeneratedDomain(i));
    return Build(set, pacPath, namesPath);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 3 && args[0] == "lists") return Lists(args[1], args[2]);
    if (args.size() == 4 && args[0] == "generate") return Generate(std::stoul(args[1]), args[2], args[3]);
    std::fputs("usage: pac_driver lists PAC NAMES | generate N PAC NAMES\n", stderr);
    return 2;
}
