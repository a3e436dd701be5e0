#include "platform/ui/FileListBox.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"

namespace blinket {

namespace {

// '*' any run, '?' one character, everything else itself ignoring ASCII case.
bool WildMatch(std::string_view name, std::string_view pattern) {
    // Keeps one backtrack point: starP is the last '*' seen, starN where the text it covers ends.
    // On a mismatch the star takes one more character and matching resumes behind it. For "abcb"
    // against "*b", the first b fits but leaves "cb" over, so the star grows to "abc" and the last
    // b matches.
    std::size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || AsciiLower(pattern[p]) == AsciiLower(name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == '*') ++p;
    return p == pattern.size();
}

bool LessIgnoringCase(const std::string& a, const std::string& b) {
    const int order = AsciiCompareText(a, b);
    return order != 0 ? order < 0 : a < b;  // equal ignoring case: a fixed order all the same
}

}  // namespace

bool TFileListBox::MatchesMask(std::string_view name, std::string_view mask) {
    std::size_t start = 0;
    while (start <= mask.size()) {
        std::size_t end = mask.find(';', start);
        if (end == std::string_view::npos) end = mask.size();
        const std::string_view pattern = mask.substr(start, end - start);
        // "*.*" stands for every file, with or without a dot.
        if (pattern == "*.*" || pattern == "*") return true;
        // Empty patterns, as in "*.jpg;;*.gif", are skipped, so an empty mask matches nothing.
        if (!pattern.empty() && WildMatch(name, pattern)) return true;
        start = end + 1;
    }
    return false;
}

TFileListBox::TFileListBox(TComponent* owner, TControl* parent) : TControl(owner, parent) {}

void TFileListBox::SetMask(std::string value) {
    if (value == FMask) return;
    FMask = std::move(value);
    Update();
}

void TFileListBox::SetDirectory(std::string value) {
    while (value.size() > 1 && value.back() == '/') value.pop_back();
    // No equality test, unlike SetMask: setting the same folder again rereads it.
    FDirectory = std::move(value);
    Update();
}

void TFileListBox::Update() {
    std::vector<std::string> names;
    if (!FDirectory.empty()) {
        std::unique_ptr<DIR, int (*)(DIR*)> dir(::opendir(FDirectory.c_str()), ::closedir);
        if (dir) {
            while (const dirent* entry = ::readdir(dir.get())) {
                const std::string name = entry->d_name;
                if (name.empty() || name[0] == '.') continue;
                if (!MatchesMask(name, FMask)) continue;
                const std::string path = FDirectory + "/" + name;
                struct stat info {};
                if (::stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) continue;
                if (Accept && !Accept(path)) continue;
                names.push_back(name);
            }
        }
    }
    std::sort(names.begin(), names.end(), LessIgnoringCase);
    FItems = std::move(names);
    FItemIndex = -1;
    Notify(TChangeKind::Items);
}

// Appended after the sorted names, so a current selection keeps its index.
void TFileListBox::AddItem(std::string text) {
    FItems.push_back(std::move(text));
    Notify(TChangeKind::Items);
}

void TFileListBox::Clear() {
    FItems.clear();
    FItemIndex = -1;
    Notify(TChangeKind::Items);
}

void TFileListBox::SetItemIndex(int index) {
    if (index < -1 || index >= Count())
        throw ERangeError("List index out of bounds (" + std::to_string(index) + ")");
    if (index == FItemIndex) return;
    FItemIndex = index;
    Notify(TChangeKind::ItemIndex);
}

std::string TFileListBox::FileName() const {
    if (FItemIndex < 0) return {};
    return FDirectory + "/" + FItems[static_cast<std::size_t>(FItemIndex)];
}

void TFileListBox::ClickItem(int index) {
    GuardedCall(this, [this, index] {
        SetItemIndex(index);
        // A bad index has thrown before either handler runs; clicking the already selected entry
        // still fires both.
        if (OnChange) OnChange(this);
        if (OnClick) OnClick(this);
    });
}

void TFileListBox::KeyUp(int key) {
    if (!OnKeyUp) return;
    GuardedCall(this, [this, key] { OnKeyUp(this, key); });
}

}  // namespace blinket
