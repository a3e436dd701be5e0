// Only the Qt front (platform/ui/qt), its own tests (tests/gui) and its own
// benchmarks (bench/qt_*) may include Qt headers; the application, the model
// and the server stay free of Qt.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

bool IncludesQt(const std::string& line) {
    static const std::regex kQtInclude(
        R"(^\s*#\s*include\s*[<"](Qt[A-Za-z0-9]*/|Q[A-Z][A-Za-z0-9]*[>"]|Qt[A-Za-z]*[>"]|q[a-z0-9_]+\.h[>"]))");
    return std::regex_search(line, kQtInclude);
}

bool IsSource(const fs::path& path) {
    const std::string ext = path.extension().string();
    return ext == ".h" || ext == ".hpp" || ext == ".cpp" || ext == ".cc" || ext == ".cxx" || ext == ".inl";
}

// Folders allowed to use Qt, and folders that are not sources.
bool Skipped(const fs::path& relative) {
    const std::string text = relative.generic_string();
    for (const char* prefix : {"platform/ui/qt", "tests/gui", "build", ".git"})
        if (text == prefix || text.starts_with(std::string(prefix) + "/")) return true;
    if (text.starts_with("bench/qt_")) return true;
    return relative.filename().string().starts_with(".");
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
    int scanned = 0;
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const fs::path relative = fs::relative(it->path(), root);
        if (Skipped(relative)) {
            if (it->is_directory()) it.disable_recursion_pending();
            continue;
        }
        if (!it->is_regular_file() || !IsSource(it->path())) continue;
        ++scanned;
        std::ifstream in(it->path());
        std::string line;
        for (int number = 1; std::getline(in, line); ++number)
            if (IncludesQt(line)) offenders.push_back(relative.generic_string() + ":" + std::to_string(number) + ": " + line);
    }
    // The scan really covered the tree (the model and the program's entry among it).
    EXPECT_GT(scanned, 10);
    EXPECT_TRUE(fs::exists(root / "app/main.cpp"));
    EXPECT_TRUE(offenders.empty()) << [&] {
        std::string all;
        for (const auto& o : offenders) all += o + "\n";
        return all;
    }();
}

}  // namespace
