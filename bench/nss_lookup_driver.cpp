// What bench/nss_lookup.py runs inside its namespaces: writes generated
// domain lists as a block index and as hosts lines, times the index for the
// installed EasyList and EasyPrivacy, and times getaddrinfo as the machine's
// glibc does it (so through whatever nsswitch.conf names). Figures in CPU time
// of this process, so that a busy machine inflates them less.
//   nss_lookup_driver generate N INDEX HOSTS   N domains into both files
//   nss_lookup_driver lists INDEX              the uBlock Origin lists' index: size, build, write, check
//   nss_lookup_driver lookup NAME COUNT        the first lookup, then the median of 5 rounds
// Prints "key value" lines.
#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "app/hosts/BlockIndexWriter.h"
#include "app/nss/BlockIndex.h"
#include "bench_block.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ReplaceFile.h"

using namespace blinket;

namespace {

double CpuSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return double(now.tv_sec) + double(now.tv_nsec) / 1e9;
}

double WallSeconds() { return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count(); }

// Replaces path with bytes through the one file writer, as the helper does.
void Replace(const std::string& path, const std::string& bytes) {
    try {
        ReplaceFile(path, bytes, {.Mode = 0644, .ExactMode = true});
    } catch (const Exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        std::exit(1);
    }
}

int Generate(std::size_t count, const std::string& index, const std::string& hosts) {
    std::vector<TBlockEntry> entries;
    entries.reserve(count);
    std::size_t characters = 0;
    std::ofstream lines(hosts);
    lines << "127.0.0.1 localhost\n";
    for (std::size_t i = 0; i < count; ++i) {
        entries.push_back({bench::GeneratedDomain(i), TIndexRule::Subtree});
        characters += entries.back().Name.size();
        lines << "192.0.2.80 " << entries.back().Name << "\n";
    }
    const TBuiltBlockIndex built = BuildBlockIndex(entries);
    Replace(index, built.Bytes);
    std::printf("domains %zu\nmean_name_chars %.1f\nindex_bytes %zu\nbytes_per_domain %.1f\n", built.Entries,
                double(characters) / double(count), built.Bytes.size(), double(built.Bytes.size()) / double(count));
    std::printf("blocked_sub img.cdn.%s\nlast_listed %s\n", bench::GeneratedDomain(count / 2).c_str(),
                bench::GeneratedDomain(count - 1).c_str());
    return 0;
}

int Lists(const std::string& index) {
    std::vector<TBlockEntry> entries;
    std::size_t characters = 0;
    const bench::TInstalledLists lists = bench::InstalledLists();
    for (const TDomainEntry& entry : lists.Set.Entries())
        entries.push_back({entry.Name, static_cast<TIndexRule>(entry.Rule)});
    if (entries.empty()) {
        std::fprintf(stderr, "nss_lookup_driver: no uBlock Origin lists installed\n");
        return 1;
    }
    for (const TBlockEntry& entry : entries) characters += entry.Name.size();
    std::vector<double> build, write, check;
    TBuiltBlockIndex built;
    for (int round = 0; round < 5; ++round) {
        double start = WallSeconds();
        built = BuildBlockIndex(entries);
        build.push_back(WallSeconds() - start);
        Replace(index, built.Bytes);
        write.push_back(WallSeconds() - start);
        // What the first lookup of a process pays: map the file and check all of it.
        start = WallSeconds();
        const int fd = ::open(index.c_str(), O_RDONLY | O_CLOEXEC);
        struct stat info {};
        ::fstat(fd, &info);
        void* base = ::mmap(nullptr, std::size_t(info.st_size), PROT_READ, MAP_SHARED, fd, 0);
        ::close(fd);
        TBlockIndex view;
        const TIndexProblem problem = TBlockIndex::Check(base, std::size_t(info.st_size), view);
        check.push_back(WallSeconds() - start);
        ::munmap(base, std::size_t(info.st_size));
        if (problem != TIndexProblem::None) {
            std::fprintf(stderr, "nss_lookup_driver: %s\n", TBlockIndex::ProblemText(problem));
            return 1;
        }
    }
    std::printf("lists %s\nentries_given %zu\ndomains %zu\nmean_name_chars %.1f\nindex_bytes %zu\n",
                lists.Names.c_str(), entries.size(), built.Entries, double(characters) / double(entries.size()),
                built.Bytes.size());
    std::printf("bytes_per_domain %.1f\nbuild_ms %.1f\nbuild_write_ms %.1f\ncheck_ms %.2f\n",
                double(built.Bytes.size()) / double(built.Entries), bench::Median(build) * 1000,
                bench::Median(write) * 1000, bench::Median(check) * 1000);
    return 0;
}

// One getaddrinfo as a browser asks it (any family); the first address or the error.
std::string Resolve(const char* name) {
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    const int error = ::getaddrinfo(name, nullptr, &hints, &result);
    if (error != 0) return gai_strerror(error);
    char text[INET6_ADDRSTRLEN] = {};
    const void* address = result->ai_family == AF_INET
                              ? static_cast<const void*>(&reinterpret_cast<sockaddr_in*>(result->ai_addr)->sin_addr)
                              : &reinterpret_cast<sockaddr_in6*>(result->ai_addr)->sin6_addr;
    ::inet_ntop(result->ai_family, address, text, sizeof text);
    ::freeaddrinfo(result);
    return text;
}

int Lookup(const char* name, long count) {
    double start = CpuSeconds();
    const std::string answer = Resolve(name);
    const double first = CpuSeconds() - start;
    const long perRound = std::max(1L, count / 5);
    std::vector<double> cpu, wall;
    for (int round = 0; round < 5; ++round) {
        start = CpuSeconds();
        const double wallStart = WallSeconds();
        for (long i = 0; i < perRound; ++i) Resolve(name);
        cpu.push_back((CpuSeconds() - start) / double(perRound));
        wall.push_back((WallSeconds() - wallStart) / double(perRound));
    }
    std::printf("answer %s\nfirst_us %.1f\ncpu_us %.2f\nwall_us %.2f\n", answer.c_str(), first * 1e6,
                bench::Median(cpu) * 1e6, bench::Median(wall) * 1e6);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    if (args.size() == 4 && args[0] == "generate") return Generate(std::stoul(args[1]), args[2], args[3]);
    if (args.size() == 2 && args[0] == "lists") return Lists(args[1]);
    if (args.size() == 3 && args[0] == "lookup") return Lookup(args[1].c_str(), std::stol(args[2]));
    std::fputs("usage: nss_lookup_driver generate N INDEX HOSTS | lists INDEX | lookup NAME COUNT\n", stderr);
    return 2;
}
