// A folder of the test's own under /tmp, removed with everything in it when
// the object goes; small helpers to write and read files in it. Header only,
// no test framework, so every test folder can use it.
#pragma once

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>

namespace blinket::test {

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/blinket-test-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) throw std::runtime_error("cannot make a folder in /tmp");
        Path = pattern;
    }
    ~TempFolder() {
        std::error_code ignored;  // a test that made a file unremovable has said so already
        std::filesystem::remove_all(Path, ignored);
    }
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes text to name in the folder; returns its path.
    std::string File(const std::string& name, const std::string& text) const {
        const std::string path = Path + "/" + name;
        Write(path, text);
        return path;
    }
    std::string Read(const std::string& name) const { return ReadFile(Path + "/" + name); }

    // The same for any path.
    static void Write(const std::string& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    static std::string ReadFile(const std::string& path) {
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    std::string Path;
};

}  // namespace blinket::test
