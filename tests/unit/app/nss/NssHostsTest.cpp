// The module's entry points, built from the same sources as
// libnss_blinket.so.2 in its test build (the index path and owner come from
// the test): answers for each family, the buffer glibc hands in, the index
// files the module must refuse, and an index replaced while threads look up.
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/hosts/BlockIndexWriter.h"
#include "app/nss/module/IndexLease.h"
#include "app/nss/module/NssHosts.h"

using namespace blinket;

namespace {

namespace fs = std::filesystem;

struct TAnswer {
    nss_status Status = NSS_STATUS_TRYAGAIN;
    int Errno = 0;
    int HErrno = 0;
    std::string Address;  // of a success
    std::string Name;
};

std::string AddressText(int family, const void* address) {
    char text[INET6_ADDRSTRLEN] = {};
    return ::inet_ntop(family, address, text, sizeof text) != nullptr ? text : "?";
}

// One entry point with one family, through a buffer of buflen bytes at buffer.
using TCall = std::function<TAnswer(const char* name, char* buffer, std::size_t buflen)>;

TAnswer FromHostEntry(nss_status status, int e, int h, const hostent& entry) {
    TAnswer answer{status, e, h, "", ""};
    if (status == NSS_STATUS_SUCCESS) {
        EXPECT_EQ(nullptr, entry.h_aliases[0]);
        EXPECT_EQ(nullptr, entry.h_addr_list[1]);
        answer.Address = AddressText(entry.h_addrtype, entry.h_addr_list[0]);
        answer.Name = entry.h_name;
    }
    return answer;
}

TAnswer By4(const char* name, char* buffer, std::size_t buflen) {
    gaih_addrtuple* tuple = nullptr;
    int e = 0, h = 0;
    int32_t ttl = -1;
    const nss_status status = _nss_blinket_gethostbyname4_r(name, &tuple, buffer, buflen, &e, &h, &ttl);
    TAnswer answer{status, e, h, "", ""};
    if (status == NSS_STATUS_SUCCESS) {
        EXPECT_EQ(nullptr, tuple->next);
        EXPECT_EQ(AF_INET, tuple->family);
        EXPECT_EQ(0, ttl);
        answer.Address = AddressText(tuple->family, tuple->addr);
        answer.Name = tuple->name;
    } else {
        EXPECT_EQ(nullptr, tuple);
    }
    return answer;
}

TCall By3(int af) {
    return [af](const char* name, char* buffer, std::size_t buflen) {
        hostent entry{};
        int e = 0, h = 0;
        int32_t ttl = -1;
        char* canonical = nullptr;
        const nss_status status =
            _nss_blinket_gethostbyname3_r(name, af, &entry, buffer, buflen, &e, &h, &ttl, &canonical);
        if (status == NSS_STATUS_SUCCESS) {
            EXPECT_EQ(entry.h_name, canonical);
        }
        return FromHostEntry(status, e, h, entry);
    };
}

TCall By2(int af) {
    return [af](const char* name, char* buffer, std::size_t buflen) {
        hostent entry{};
        int e = 0, h = 0;
        const nss_status status = _nss_blinket_gethostbyname2_r(name, af, &entry, buffer, buflen, &e, &h);
        return FromHostEntry(status, e, h, entry);
    };
}

TAnswer By1(const char* name, char* buffer, std::size_t buflen) {
    hostent entry{};
    int e = 0, h = 0;
    const nss_status status = _nss_blinket_gethostbyname_r(name, &entry, buffer, buflen, &e, &h);
    return FromHostEntry(status, e, h, entry);
}

TAnswer Ask(const TCall& call, const char* name) {
    char buffer[1024];
    return call(name, buffer, sizeof buffer);
}

const struct {
    const char* what;
    TCall call;
    const char* address;  // what a blocked name gets
} kCalls[] = {
    {"gethostbyname4_r", By4, "192.0.2.80"},
    {"gethostbyname3_r AF_INET", By3(AF_INET), "192.0.2.80"},
    {"gethostbyname3_r AF_INET6", By3(AF_INET6), "::ffff:192.0.2.80"},
    {"gethostbyname2_r AF_INET", By2(AF_INET), "192.0.2.80"},
    {"gethostbyname2_r AF_INET6", By2(AF_INET6), "::ffff:192.0.2.80"},
    {"gethostbyname_r", By1, "192.0.2.80"},
};

std::string Index(const std::vector<TBlockEntry>& entries, const char* address = "192.0.2.80") {
    TBlockIndexOptions options;
    options.Address = address;
    return BuildBlockIndex(entries, options).Bytes;
}

const std::vector<TBlockEntry> kList = {
    {"ads.example", TIndexRule::Subtree},
    {"ok.ads.example", TIndexRule::Allowed},
    {"localhost.example", TIndexRule::Exact},
};

class NssHosts : public ::testing::Test {
public:
    void SetUp() override {
        char folder[] = "/tmp/blinket-nss-XXXXXX";
        ASSERT_NE(nullptr, ::mkdtemp(folder));
        FFolder = folder;
        FPath = FFolder + "/blocked.index";
        gIndexSource = {FPath.c_str(), ::geteuid()};
    }

    void TearDown() override {
        gIndexSource = {kBlockIndexPath, 0};
        std::error_code ignored;  // a leftover temporary folder is harmless
        fs::remove_all(FFolder, ignored);
    }

    // Writes bytes beside the index and renames them over it, as the helper does.
    void Install(const std::string& bytes, mode_t mode = 0644) {
        const std::string temporary = FFolder + "/.new";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out.write(bytes.data(), std::streamsize(bytes.size()));
            ASSERT_TRUE(out.good());
        }
        ASSERT_EQ(0, ::chmod(temporary.c_str(), mode));
        ASSERT_EQ(0, ::rename(temporary.c_str(), FPath.c_str()));
    }

    std::string FFolder;
    std::string FPath;
};

}  // namespace

TEST_F(NssHosts, EachEntryPointAnswersForItsFamily) {
    Install(Index(kList));
    const std::string tooLong = std::string(250, 'a') + ".ads.example";
    for (const auto& c : kCalls) {
        const TAnswer blocked = Ask(c.call, "Sub.ADS.example.");
        EXPECT_EQ(NSS_STATUS_SUCCESS, blocked.Status) << c.what;
        EXPECT_EQ(c.address, blocked.Address) << c.what;
        EXPECT_EQ("sub.ads.example", blocked.Name) << c.what;
        const struct {
            const char* name;
            nss_status status;
        } others[] = {
            {"other.example", NSS_STATUS_UNAVAIL},
            {"ok.ads.example", NSS_STATUS_UNAVAIL},
            {"x.ok.ads.example", NSS_STATUS_UNAVAIL},
            {"localhost", NSS_STATUS_UNAVAIL},
            {"a.localhost", NSS_STATUS_UNAVAIL},
            {"ads..example", NSS_STATUS_UNAVAIL},
            {"", NSS_STATUS_UNAVAIL},
            {tooLong.c_str(), NSS_STATUS_UNAVAIL},
            {nullptr, NSS_STATUS_UNAVAIL},
            {"use-application-dns.net", NSS_STATUS_NOTFOUND},
            {"USE-APPLICATION-DNS.NET.", NSS_STATUS_NOTFOUND},
        };
        for (const auto& other : others) {
            const TAnswer answer = Ask(c.call, other.name);
            const char* shown = other.name != nullptr ? other.name : "(null)";
            EXPECT_EQ(other.status, answer.Status) << c.what << " " << shown;
            EXPECT_EQ(ENOENT, answer.Errno) << c.what << " " << shown;
            EXPECT_EQ(HOST_NOT_FOUND, answer.HErrno) << c.what << " " << shown;
        }
        EXPECT_EQ(NSS_STATUS_SUCCESS, Ask(c.call, "localhost.example").Status) << c.what;
    }
    // A family the module has no answer for is left to the others.
    for (const TCall& call : {By3(AF_UNIX), By2(AF_UNSPEC)}) {
        const TAnswer answer = Ask(call, "ads.example");
        EXPECT_EQ(NSS_STATUS_UNAVAIL, answer.Status);
        EXPECT_EQ(EAFNOSUPPORT, answer.Errno);
    }
}

TEST_F(NssHosts, TheSignalNameIsOrdinaryWhenTheIndexSaysSo) {
    TBlockIndexOptions options;
    options.AnswerSignalName = false;
    Install(BuildBlockIndex({{"ads.example", TIndexRule::Subtree}}, options).Bytes);
    for (const auto& c : kCalls) EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(c.call, "use-application-dns.net").Status) << c.what;
}

// glibc starts with a buffer of its choice and doubles it on ERANGE: every
// size below what the answer needs asks for more, none is written past its
// end, and the answer fits from some size on. The buffer starts unaligned.
TEST_F(NssHosts, AShortBufferAsksForALargerOne) {
    Install(Index(kList));
    const char* name = "a-rather-long-subdomain-name.ads.example";
    for (const auto& c : kCalls) {
        std::size_t fits = 0;
        for (std::size_t size = 0; size <= 200 && fits == 0; ++size) {
            std::vector<char> memory(size + 65, '\x5a');
            const TAnswer answer = c.call(name, memory.data() + 1, size);
            for (std::size_t i = size + 1; i < memory.size(); ++i)
                ASSERT_EQ('\x5a', memory[i]) << c.what << ": written past " << size << " bytes";
            ASSERT_EQ('\x5a', memory[0]) << c.what;
            if (answer.Status == NSS_STATUS_SUCCESS) {
                EXPECT_EQ(c.address, answer.Address) << c.what;
                fits = size;
                continue;
            }
            EXPECT_EQ(NSS_STATUS_TRYAGAIN, answer.Status) << c.what << " " << size;
            EXPECT_EQ(ERANGE, answer.Errno) << c.what << " " << size;
            EXPECT_EQ(NETDB_INTERNAL, answer.HErrno) << c.what << " " << size;
        }
        EXPECT_GT(fits, std::strlen(name)) << c.what;
    }
    // With the tuple given by glibc, the buffer holds only the name.
    gaih_addrtuple given{};
    gaih_addrtuple* tuple = &given;
    char buffer[64];
    int e = 0, h = 0;
    EXPECT_EQ(NSS_STATUS_TRYAGAIN, _nss_blinket_gethostbyname4_r("ads.example", &tuple, buffer, 11, &e, &h, nullptr));
    EXPECT_EQ(NSS_STATUS_SUCCESS, _nss_blinket_gethostbyname4_r("ads.example", &tuple, buffer, 12, &e, &h, nullptr));
    EXPECT_EQ(&given, tuple);
    EXPECT_EQ(buffer, given.name);
    EXPECT_EQ("192.0.2.80", AddressText(AF_INET, given.addr));
}

TEST_F(NssHosts, AnUnusableIndexFileLeavesEveryNameToTheOthers) {
    const std::string good = Index(kList);
    std::string damaged = good;
    damaged[damaged.size() - 3] ^= 0x20;
    std::string otherVersion = good;
    otherVersion[kIndexVersionAt] = 2;
    const struct {
        const char* what;
        std::function<void(NssHosts&)> make;
    } cases[] = {
        {"missing", [](NssHosts&) {}},
        {"empty", [](NssHosts& t) { t.Install(""); }},
        {"damaged", [&](NssHosts& t) { t.Install(damaged); }},
        {"truncated", [&](NssHosts& t) { t.Install(good.substr(0, good.size() - 1)); }},
        {"another version", [&](NssHosts& t) { t.Install(otherVersion); }},
        {"not an index", [](NssHosts& t) { t.Install("127.0.0.1 ads.example\n"); }},
        {"writable by all", [&](NssHosts& t) { t.Install(good, 0646); }},
        {"writable by the group", [&](NssHosts& t) { t.Install(good, 0664); }},
        {"owned by someone else",
         [&](NssHosts& t) {
             t.Install(good);
             gIndexSource.Owner = ::geteuid() + 1;
         }},
        {"a folder", [](NssHosts& t) { ASSERT_EQ(0, ::mkdir(t.FPath.c_str(), 0755)); }},
        {"a link to a good index",
         [&](NssHosts& t) {
             t.Install(good);
             ASSERT_EQ(0, ::rename(t.FPath.c_str(), (t.FFolder + "/real").c_str()));
             ASSERT_EQ(0, ::symlink((t.FFolder + "/real").c_str(), t.FPath.c_str()));
         }},
        // Opened without waiting for a writer that never comes.
        {"a FIFO", [](NssHosts& t) { ASSERT_EQ(0, ::mkfifo(t.FPath.c_str(), 0644)); }},
    };
    for (const auto& c : cases) {
        fs::remove_all(FPath);
        gIndexSource.Owner = ::geteuid();
        c.make(*this);
        for (const auto& call : kCalls) {
            const TAnswer answer = Ask(call.call, "ads.example");
            EXPECT_EQ(NSS_STATUS_UNAVAIL, answer.Status) << c.what << ", " << call.what;
            EXPECT_EQ(ENOENT, answer.Errno) << c.what << ", " << call.what;
            // Without an index there is no signal either: the module is not there.
            EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(call.call, "use-application-dns.net").Status) << c.what;
        }
        // A good index in its place counts at the next lookup.
        gIndexSource.Owner = ::geteuid();
        fs::remove_all(FPath);
        Install(good);
        EXPECT_EQ("192.0.2.80", Ask(By4, "ads.example").Address) << "after " << c.what;
    }
}

TEST_F(NssHosts, AChangedIndexCountsAtTheNextLookup) {
    Install(Index({{"a.example", TIndexRule::Subtree}}));
    EXPECT_EQ("192.0.2.80", Ask(By4, "x.a.example").Address);
    EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(By4, "b.example").Status);

    Install(Index({{"b.example", TIndexRule::Subtree}}, "127.0.0.1"));
    EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(By4, "x.a.example").Status);
    EXPECT_EQ("127.0.0.1", Ask(By4, "b.example").Address);

    // Made writable by others in place: refused; made safe again: used.
    ASSERT_EQ(0, ::chmod(FPath.c_str(), 0666));
    EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(By4, "b.example").Status);
    ASSERT_EQ(0, ::chmod(FPath.c_str(), 0644));
    EXPECT_EQ("127.0.0.1", Ask(By4, "b.example").Address);

    // Written in place (which the helper never does): the new bytes count. Of
    // another size: file times may not tell two writes in a few milliseconds apart.
    {
        const std::string bytes = Index({{"cc.example", TIndexRule::Exact}}, "127.0.0.1");
        std::fstream out(FPath, std::ios::binary | std::ios::in | std::ios::out | std::ios::trunc);
        out.write(bytes.data(), std::streamsize(bytes.size()));
    }
    EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(By4, "b.example").Status);
    EXPECT_EQ("127.0.0.1", Ask(By4, "cc.example").Address);

    ASSERT_EQ(0, ::unlink(FPath.c_str()));
    EXPECT_EQ(NSS_STATUS_UNAVAIL, Ask(By4, "cc.example").Status);
    Install(Index({{"c.example", TIndexRule::Exact}}));
    EXPECT_EQ("192.0.2.80", Ask(By4, "c.example").Address);
}

// Sixteen threads look up while the index is replaced again and again by a
// rename, by a damaged file and by nothing: every answer is the old index's,
// the new one's or none, never a mix, and the process survives.
TEST_F(NssHosts, ReplacedUnderSixteenThreadsEveryAnswerIsOldOrNew) {
    const std::string first = Index({{"first.example", TIndexRule::Subtree}, {"both.example", TIndexRule::Subtree}});
    const std::string second =
        Index({{"second.example", TIndexRule::Subtree}, {"both.example", TIndexRule::Subtree}}, "127.0.0.1");
    std::string damaged = second;
    damaged[kIndexAddressAt] ^= 1;
    Install(first);

    std::atomic<bool> done{false};
    std::atomic<int> wrong{0};
    std::atomic<long> lookups{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 16; ++t) {
        threads.emplace_back([&, t] {
            const struct {
                const char* name;
                const char* allowed[3];  // addresses it may get; "" for none
            } names[] = {
                {"x.first.example", {"192.0.2.80", "", nullptr}},
                {"x.second.example", {"127.0.0.1", "", nullptr}},
                {"both.example", {"192.0.2.80", "127.0.0.1", ""}},
                {"other.example", {"", nullptr, nullptr}},
            };
            long count = 0;
            while (!done.load() || count < 100) {
                const auto& n = names[(count + t) % 4];
                const TCall& call = kCalls[count % 6].call;
                const TAnswer answer = Ask(call, n.name);
                std::string address = answer.Address;
                if (address.starts_with("::ffff:")) address.erase(0, 7);
                bool fine = answer.Status == NSS_STATUS_SUCCESS || answer.Status == NSS_STATUS_UNAVAIL;
                bool known = false;
                for (const char* allowed : n.allowed) known = known || (allowed != nullptr && address == allowed);
                if (!fine || !known) ++wrong;
                ++count;
            }
            lookups += count;
        });
    }
    const std::string* states[] = {&second, &damaged, nullptr, &first};
    for (int round = 0; round < 400; ++round) {
        const std::string* state = states[round % 4];
        if (state == nullptr)
            ::unlink(FPath.c_str());
        else
            Install(*state);
    }
    done = true;
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(0, wrong.load());
    EXPECT_GE(lookups.load(), 1600);
    // Nothing was kept from the many files: the last one is answered.
    Install(second);
    EXPECT_EQ("127.0.0.1", Ask(By4, "x.second.example").Address);
}
