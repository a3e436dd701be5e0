// The proxy auto-config, run in a real JavaScript engine (Debian's nodejs):
// what it answers for a table of hosts, that 200,000 domains fit under
// Chromium's limit with every one of them blocked, and how many of a million
// hosts that are not blocked it sends to Blinket.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "app/blocking/ProxyAutoConfig.h"
#include "tests/support/TempFolder.h"

using namespace blinket;
using blinket::test::TempFolder;

namespace {

// Loads the PAC in node and runs script, with FindProxyForURL in scope; gives
// what it printed. Skips when node is missing (scripts/setup test installs it).
std::string RunInNode(const std::string& pac, const std::string& script) {
    TempFolder folder;
    const std::string pacPath = folder.File("blinket.pac", pac);
    const std::string scriptPath = folder.File("probe.js",
                                               "const fs = require('fs');\n"
                                               "eval(fs.readFileSync('" + pacPath + "', 'latin1') + "
                                               "'\\n;globalThis.FindProxyForURL = FindProxyForURL;');\n" +
                                                   script);
    std::FILE* pipe = ::popen(("node " + scriptPath + " 2>&1").c_str(), "r");
    if (pipe == nullptr) return "cannot start node";
    std::string out;
    char buffer[4096];
    while (const std::size_t got = std::fread(buffer, 1, sizeof buffer, pipe)) out.append(buffer, got);
    const int status = ::pclose(pipe);
    if (WIFEXITED(status) && WEXITSTATUS(status) == 127) return "no node";
    return out;
}

#define SKIP_WITHOUT_NODE(out) \
    if ((out) == "no node") GTEST_SKIP() << "nodejs is not installed (scripts/setup test installs it)"

TEST(ProxyAutoConfig, AnswersTheMostSpecificEntryForEachHost) {
    TProxyAutoConfigSet set;
    set.Domains = {"example.com", "ads.net", "bad.good.example.com"};
    set.Exact = {"pixel.tracker.org"};
    set.Allowed = {"good.example.com"};
    const std::string pac = ProxyAutoConfig(set, {"127.0.0.1:3128", "PROXY corp.example:8080; DIRECT"});
    const struct {
        const char* host;
        bool blocked;
    } cases[] = {
        {"example.com", true},
        {"a.b.example.com", true},
        {"EXAMPLE.Com.", true},             // case and a final dot
        {"notexample.com", false},          // only whole labels match
        {"com", false},
        {"ads.net", true},
        {"x.ads.net", true},
        {"good.example.com", false},        // allowed, with its subtree
        {"x.good.example.com", false},
        {"bad.good.example.com", true},     // blocked again by a more specific entry
        {"y.bad.good.example.com", true},
        {"pixel.tracker.org", true},        // an exact name
        {"sub.pixel.tracker.org", false},   // ... blocks nothing under it
        {"tracker.org", false},
        {"localhost", false},
        {"127.0.0.1", false},
        {"", false},
    };
    std::string script = "for (const h of [";
    for (const auto& c : cases) script += "'" + std::string(c.host) + "',";
    script += "]) console.log(FindProxyForURL('http://' + h + '/', h));\n";
    const std::string out = RunInNode(pac, script);
    SKIP_WITHOUT_NODE(out);
    std::string expected;
    for (const auto& c : cases) expected += c.blocked ? "PROXY 127.0.0.1:3128\n" : "PROXY corp.example:8080; DIRECT\n";
    EXPECT_EQ(out, expected);
}

TEST(ProxyAutoConfig, TwoHundredThousandDomainsFitAndAMillionOthersPass) {
    TProxyAutoConfigSet set;
    for (int i = 0; i < 200000; ++i)
        set.Domains.push_back("t" + std::to_string(i * 7919 % 1000003) + ".ads" + std::to_string(i % 311) + ".example");
    const std::string pac = ProxyAutoConfig(set, {"127.0.0.1:80"});
    EXPECT_LE(pac.size(), kMaxProxyAutoConfigBytes);
    std::printf("PAC of %zu domains: %zu bytes\n", set.Domains.size(), pac.size());
    // Every blocked domain and a name under it go to Blinket; of a million
    // names under none of them, at most one in a million does.
    const std::string out = RunInNode(pac,
                                      "let missed = 0, wrong = 0;\n"
                                      "for (let i = 0; i < 200000; i++) {\n"
                                      "  const d = 't' + (i * 7919 % 1000003) + '.ads' + (i % 311) + '.example';\n"
                                      "  if (FindProxyForURL('', d) == 'DIRECT') missed++;\n"
                                      "  if (i % 10 == 0 && FindProxyForURL('', 'img.' + d) == 'DIRECT') missed++;\n"
                                      "}\n"
                                      "for (let i = 0; i < 1000000; i++)\n"
                                      "  if (FindProxyForURL('', 'host' + i + '.cdn' + (i % 97) + '.example.org') != 'DIRECT') wrong++;\n"
                                      "console.log(missed + ' ' + wrong);\n");
    SKIP_WITHOUT_NODE(out);
    int missed = -1, wrong = -1;
    ASSERT_EQ(2, std::sscanf(out.c_str(), "%d %d", &missed, &wrong)) << out;
    EXPECT_EQ(missed, 0);
    EXPECT_LE(wrong, 1);
}

TEST(ProxyAutoConfig, ABlockThatWouldNotFitIsRefusedWithItsSize) {
    TProxyAutoConfigSet set;
    for (int i = 0; i < 500000; ++i) set.Domains.push_back("n" + std::to_string(i) + ".example");
    try {
        ProxyAutoConfig(set, {"127.0.0.1:80"});
        ADD_FAILURE() << "500,000 domains fit";
    } catch (const EProxyAutoConfig& e) {
        EXPECT_NE(e.Message.find("browsers take at most 1048576"), std::string::npos) << e.Message;
    }
}

TEST(ProxyAutoConfig, TheUsersProxyRuleCannotBreakOutOfItsString) {
    const std::string pac = ProxyAutoConfig({{"ads.example"}, {}, {}}, {"127.0.0.1:80", "PROXY a\";alert(1);//\n:1"});
    const std::string out = RunInNode(pac, "console.log(FindProxyForURL('', 'other.example'));\n");
    SKIP_WITHOUT_NODE(out);
    EXPECT_EQ(out, "PROXY a\";alert(1);//:1\n");
}

}  // namespace
