// Fuzzes FinishInterruptedReplace, which the root helper runs on what it finds
// beside /etc/hosts, over a recovery copy and a file of fuzzed bytes (files in
// a tmpfs folder of its own), and compares what it does with a plain model of
// the rules: a damaged copy is refused and both files stay; a file that holds
// the new text, or what a write of the new over the old leaves part way (each
// byte the old one, the new one or zero, the size between theirs), is given
// the new text and the copy goes; any other file is refused and both stay.
//
// Input: a flags byte (bit 0: give the copy a well-formed header, the third
// byte the size of old), a split byte, a size byte, then the bytes: the
// copy's (or old and new's), then the file's.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

#include "platform/rtl/Exception.h"
#include "platform/rtl/ReplaceFile.h"

using namespace blinket;

namespace {

// A folder of the run's own in a tmpfs, removed when the run ends.
struct TFolder {
    std::string Path;

    TFolder() {
        char pattern[] = "/dev/shm/recovery-fuzz-XXXXXX";
        if (::mkdtemp(pattern) == nullptr) std::abort();
        Path = pattern;
    }
    ~TFolder() { std::filesystem::remove_all(Path); }
};

const std::string& Folder() {
    static const TFolder folder;
    return folder.Path;
}

void Write(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The model of a copy: "blinket recovery copy\n", the two sizes (decimal, at
// most 12 digits each, at most 1 GiB), then exactly that many bytes.
bool ModelParse(const std::string& copy, std::string& old, std::string& text) {
    const std::string header = "blinket recovery copy\n";
    if (copy.compare(0, header.size(), header) != 0) return false;
    std::size_t at = header.size();
    std::size_t sizes[2];
    for (int i = 0; i < 2; ++i) {
        const std::size_t start = at;
        sizes[i] = 0;
        while (at < copy.size() && at - start < 12 && copy[at] >= '0' && copy[at] <= '9')
            sizes[i] = sizes[i] * 10 + static_cast<std::size_t>(copy[at++] - '0');
        if (at == start || at == copy.size() || copy[at] != (i == 0 ? ' ' : '\n')) return false;
        ++at;
    }
    if (sizes[0] > kMaxInPlaceBytes || sizes[1] > kMaxInPlaceBytes || copy.size() - at != sizes[0] + sizes[1]) return false;
    old = copy.substr(at, sizes[0]);
    text = copy.substr(at + sizes[0]);
    return true;
}

bool ModelPartWay(const std::string& current, const std::string& old, const std::string& text) {
    if (current.size() < std::min(old.size(), text.size()) || current.size() > std::max(old.size(), text.size()))
        return false;
    for (std::size_t i = 0; i < current.size(); ++i) {
        const bool isOld = i < old.size() && current[i] == old[i];
        const bool isNew = i < text.size() && current[i] == text[i];
        if (current[i] != '\0' && !isOld && !isNew) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 3) return 0;
    const bool formed = (data[0] & 1) != 0;
    const std::string bytes(reinterpret_cast<const char*>(data) + 3, size - 3);
    const std::size_t split = std::min<std::size_t>(bytes.size(), data[1] * bytes.size() / 255);
    std::string copy = bytes.substr(0, split);
    const std::string current = bytes.substr(split);
    if (formed) {
        const std::size_t oldSize = std::min<std::size_t>(data[2], copy.size());
        copy = "blinket recovery copy\n" + std::to_string(oldSize) + " " + std::to_string(copy.size() - oldSize) +
               "\n" + copy;
    }
    const std::string path = Folder() + "/hosts";
    const std::string copyPath = RecoveryCopyOf(path);
    Write(path, current);
    Write(copyPath, copy);

    std::string old, text;
    const bool whole = ModelParse(copy, old, text);
    const bool finishes = whole && (current == text || ModelPartWay(current, old, text));
    bool finished = false;
    try {
        finished = FinishInterruptedReplace(path);
    } catch (const EInOutError&) {
        finished = false;
    }
    if (finished != finishes) std::abort();
    if (finished && (Read(path) != text || std::filesystem::exists(copyPath))) std::abort();
    if (!finished && (Read(path) != current || Read(copyPath) != copy)) std::abort();
    std::filesystem::remove(copyPath);
    return 0;
}
