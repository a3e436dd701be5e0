/*
 * Hands out access keys greedily in caption order, then writes them in Qt's "&" notation. Both
 * functions count in bytes, so a position is good only for the caption it was chosen from.
 */
#include "platform/ui/qt/QtAccessKeys.h"

#include <set>

#include "platform/ui/qt/QtText.h"

namespace blinket {

namespace {

// ASCII only: the bytes of a multi-byte UTF-8 character are refused, so the "&" never splits one.
bool IsKeyCharacter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

std::vector<int> AccessKeyPositions(const std::vector<std::string>& captions) {
    std::set<char> taken;
    std::vector<int> positions;
    for (const std::string& caption : captions) {
        int chosen = -1;
        if (caption != "-") {
            // Words' first letters first: "Export &Screen Log" reads worse than "&Export Screen Log".
            for (int pass = 0; pass < 2 && chosen < 0; ++pass)
                for (std::size_t i = 0; i < caption.size() && chosen < 0; ++i) {
                    const bool wordStart = i == 0 || caption[i - 1] == ' ';
                    if (!IsKeyCharacter(caption[i]) || (pass == 0 && !wordStart)) continue;
                    // The set holds lower-case keys, so "Save" then "Sort" gives 0 and 1: S is
                    // taken, o is free.
                    if (taken.insert(Lower(caption[i])).second) chosen = static_cast<int>(i);
                }
        }
        positions.push_back(chosen);
    }
    return positions;
}

QString WithAccessKey(const std::string& caption, int position) {
    std::string marked;
    for (std::size_t i = 0; i < caption.size(); ++i) {
        // A position of -1 matches no index. "R&D" with position 0 becomes "&R&&D".
        if (static_cast<int>(i) == position) marked += '&';
        if (caption[i] == '&') marked += '&';
        marked += caption[i];
    }
    return ToQString(marked);
}

}  // namespace blinket
