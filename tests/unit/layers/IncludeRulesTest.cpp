// The include rules of the source tree. Each layer folder includes only itself
// and the folders below it, so the libraries link one way; and only the Qt
// front (platform/ui/qt), its own tests (tests/gui) and its own benchmarks
// (bench/qt_*) may include Qt headers: the application, the model and the
// server stay free of Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

// What each layer folder may include besides itself. A folder nested in a
// layer folder (platform/ui/qt) is a layer of its own.
const std::map<std::string, std::set<std::string>>& LayerRules() {
    static const std::map<std::string, std::set<std::string>> rules = {
        {"platform/rtl", {}},
        {"platform/ui", {"platform/rtl"}},
        {"platform/ui/qt", {"platform/ui", "platform/rtl"}},
        {"platform/shell", {"platform/rtl"}},
        {"Lib/System", {"platform/rtl"}},
        {"io", {"Lib/System", "platform/rtl"}},
        {"server", {"io", "Lib/System", "platform/rtl"}},
        {"Lib/Protocols", {"server", "io", "Lib/System", "platform/rtl"}},
        // app/ by concern. hosts/ is what the root helper is built from: the
        // runtime stand-ins and the block index format and name rules it
        // shares with the reader. nss/ runs inside every program: nothing.
        {"app/nss", {}},
        {"app/hosts", {"app/nss", "platform/rtl"}},
        {"app/settings", {"app/hosts", "Lib/System", "platform/rtl"}},
        {"app/stats", {"app/settings", "app/hosts", "Lib/System", "platform/rtl"}},
        {"app/stats/ui", {"app/stats", "app/settings", "app/hosts", "platform/ui", "Lib/System", "platform/rtl"}},
        {"app/blocking", {"app/settings", "app/hosts", "app/nss", "Lib/System", "platform/shell", "platform/rtl"}},
        {"app/blocking/ui",
         {"app/blocking", "app/settings", "app/hosts", "app/nss", "platform/ui", "Lib/System", "platform/shell",
          "platform/rtl"}},
        {"app/serving",
         {"app/settings", "app/hosts", "Lib/Protocols", "server", "io", "Lib/System", "platform/rtl"}},
        {"app",
         {"app/serving", "app/blocking", "app/blocking/ui", "app/stats", "app/stats/ui", "app/settings",
          "app/hosts", "app/nss", "Lib/Protocols", "server", "io", "Lib/System", "platform/ui", "platform/shell",
          "platform/rtl"}},
    };
    return rules;
}

bool IncludesQt(const std::string& line) {
    static const std::regex kQtInclude(
        R"(^\s*#\s*include\s*[<"](Qt[A-Za-z0-9]*/|Q[A-Z][A-Za-z0-9]*[>"]|Qt[A-Za-z]*[>"]|q[a-z0-9_]+\.h[>"]))");
    return std::regex_search(line, kQtInclude);
}

// The quoted include of a line ("io/BkBuffer.h"), or empty.
std::string QuotedInclude(const std::string& line) {
    static const std::regex kQuoted(R"re(^\s*#\s*include\s*"([^"]+)")re");
    std::smatch m;
    return std::regex_search(line, m, kQuoted) ? m[1].str() : std::string();
}

// The layer folder a path ("io/BkBuffer.h", "platform/ui/qt/QtFront.h")
// belongs to: the longest rule folder it lies in; empty outside the layers.
std::string LayerOf(const std::string& path) {
    std::string best;
    for (const auto& [folder, allowed] : LayerRules())
        if (path.starts_with(folder + "/") && folder.size() > best.size()) best = folder;
    return best;
}

// Why the include of `target` from layer folder `from` breaks the rules; empty
// when it is allowed. The program's entry (app/main.cpp) alone may include the
// Qt front, which it starts when a display is available.
std::string LayerViolation(const std::string& file, const std::string& target) {
    const std::string from = LayerOf(file);
    if (from.empty()) return {};
    const std::string to = target.find('/') == std::string::npos ? from : LayerOf(target);
    if (to.empty() || to == from || LayerRules().at(from).contains(to)) return {};
    if (file == "app/main.cpp" && to == "platform/ui/qt") return {};
    return from + " may not include " + to;
}

bool IsSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".cxx" || ext == ".inl";
}

bool IsBelow(const std::string& text, const char* prefix) {
    return text == prefix || text.starts_with(std::string(prefix) + "/");
}

// Calls visit(relative path, line number, line) for every line of every source
// of the tree outside `skipped` folders, build trees and hidden entries;
// returns the number of files read.
int ScanSources(const std::vector<const char*>& skipped,
                const std::function<void(const std::string&, int, const std::string&)>& visit) {
    const fs::path root(BLINKET_SOURCE_DIR);
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        const std::string text = relative.generic_string();
        bool skip = relative.filename().string().starts_with(".") || IsBelow(text, "build");
        for (const char* prefix : skipped) skip = skip || IsBelow(text, prefix);
        if (skip) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !IsSource(it->path())) continue;
        ++scanned;
        std::ifstream in(it->path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number) visit(text, number, line);
    }
    return scanned;
}

std::string Lines(const std::vector<std::string>& lines) {
    std::string all;
    for (const auto& l : lines) all += l + "\n";
    return all;
}

TEST(QtIsolation, RecognisesQtIncludes) {
    struct Case {
        const char* line;
        bool qt;
    };
    const std::vector<Case> cases = {
        {"#include <QWidget>", true},
        {"#include <QtWidgets/QMainWindow>", true},
        {"  #  include \"QObject\"", true},
        {"#include <QtCore>", true},
        {"#include <qobject.h>", true},
        {"#include <queue>", false},
        {"#include <string>", false},
        {"#include \"platform/ui/qt/QtEntry.h\"", false},
        {"#include \"platform/ui/Application.h\"", false},
        {"// #include <QWidget> is not allowed here", false},
    };
    for (const Case& c : cases) EXPECT_EQ(IncludesQt(c.line), c.qt) << c.line;
}

TEST(QtIsolation, NoSourceOutsideTheQtFrontIncludesQt) {
    const fs::path root(BLINKET_SOURCE_DIR);
    ASSERT_TRUE(fs::exists(root / "platform/ui"));
    std::vector<std::string> offenders;
    const int scanned = ScanSources({"platform/ui/qt", "tests/gui"}, [&](const std::string& file, int number,
                                                                          const std::string& line) {
        if (file.starts_with("bench/qt_")) return;
        if (IncludesQt(line)) offenders.push_back(file + ":" + std::to_string(number) + ": " + line);
    });
    // The scan really covered the tree (the model and the program's entry among it).
    EXPECT_GT(scanned, 10);
    EXPECT_TRUE(fs::exists(root / "app/main.cpp"));
    EXPECT_TRUE(offenders.empty()) << Lines(offenders);
}

TEST(LayerIncludes, JudgesIncludesBetweenFolders) {
    struct Case {
        const char* file;
        const char* target;
        bool allowed;
    };
    const std::vector<Case> cases = {
        {"server/BkContext.h", "io/BkTCPConnection.h", true},
        {"io/BkIOHandler.h", "server/BkThread.h", false},
        {"io/BkBuffer.h", "io/BkSocketLayer.h", true},
        {"io/BkBuffer.cpp", "BkBuffer.h", true},
        {"Lib/System/BkGlobal.cpp", "platform/rtl/Strings.h", true},
        {"platform/rtl/Strings.cpp", "Lib/System/BkGlobal.h", false},
        {"platform/ui/Form.h", "platform/ui/qt/QtFront.h", false},
        {"platform/ui/qt/QtFront.cpp", "platform/ui/Form.h", true},
        {"Lib/Protocols/BkCookie.cpp", "app/Tolvane.h", false},
        {"app/Tolvane.cpp", "platform/ui/qt/QtEntry.h", false},
        {"app/main.cpp", "platform/ui/qt/QtEntry.h", true},
        {"app/HitLog.cpp", "platform/shell/Shell.h", true},
        {"platform/shell/Shell.cpp", "platform/ui/Application.h", false},
        {"tests/unit/io/BkBufferTest.cpp", "server/BkThread.h", true},
        {"app/hosts/HostsHelper.cpp", "app/blocking/BlocklistParser.h", false},
        {"app/hosts/HostName.cpp", "Lib/System/BkGlobal.h", false},
        {"app/blocking/Blocking.cpp", "app/hosts/HostName.h", true},
        {"app/blocking/Blocking.cpp", "app/blocking/ui/BlockingWindow.h", false},
        {"app/blocking/ui/BlockingWindow.cpp", "app/blocking/Blocking.h", true},
        {"app/stats/StatsStore.cpp", "app/blocking/Blocking.h", false},
        {"app/serving/ServerSwitch.cpp", "app/Tolvane.h", false},
        {"app/Tolvane.cpp", "app/stats/ui/StatsWindow.h", true},
        {"app/nss/module/IndexLease.cpp", "app/nss/BlockIndex.h", true},
        {"app/nss/BlockIndex.cpp", "platform/rtl/Exception.h", false},
        {"app/hosts/BlockIndexWriter.cpp", "app/nss/IndexName.h", true},
        {"app/nss/BlockIndex.h", "app/hosts/BlockIndexWriter.h", false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(LayerViolation(c.file, c.target).empty(), c.allowed) << c.file << " -> " << c.target;
}

TEST(LayerIncludes, EveryLayerIncludesOnlyItselfAndTheLayersBelow) {
    std::vector<std::string> offenders;
    int checked = 0;
    ScanSources({"tests", "bench", "fuzz"}, [&](const std::string& file, int number, const std::string& line) {
        const std::string target = QuotedInclude(line);
        if (target.empty()) return;
        ++checked;
        const std::string why = LayerViolation(file, target);
        if (!why.empty()) offenders.push_back(file + ":" + std::to_string(number) + ": " + line + "  (" + why + ")");
    });
    // Every layer was read: the rules cannot pass on an empty scan.
    EXPECT_GT(checked, 100);
    EXPECT_TRUE(offenders.empty()) << Lines(offenders);
}

}  // namespace
