/*
 * Walks a hosts text line by line, sorting each line into the text outside the marked blocks or
 * the names and addresses inside them, and builds a text back from those parts. SplitHostsFile
 * comes first and its result goes to JoinHostsFile, which relies on BlockAt lying within Outside.
 * HostsBlock writes the markers and the closing newline that the other two depend on. No state is
 * kept between calls.
 */
#include "app/hosts/HostsFile.h"

#include <algorithm>
#include <string_view>

#include "app/hosts/BlockAddress.h"
#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"

namespace blinket {

namespace {

// Matched as a prefix, since the rest of the line varies with count and address; kEnd must be the
// whole line.
constexpr std::string_view kBegin = "# BEGIN blinket";
constexpr std::string_view kEnd = "# END blinket";

std::string_view WithoutCR(std::string_view line) {
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return line;
}

// The names of one "address name…" line of a block, and its address.
void AddNames(std::string_view line, THostsFileText& parts) {
    bool first = true;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t' || line[i] == '\r')) ++i;
        const std::size_t start = i;
        while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') ++i;
        if (i == start) break;
        // A # counts only at the start of a field: "a#b" stays one name, while a line opening with
        // # adds nothing, not even an address.
        if (line[start] == '#') break;
        const std::string_view field = line.substr(start, i - start);
        if (!first) {
            // Duplicates and order are kept here; only addresses are reduced to one each.
            parts.Blocked.emplace_back(field);
        } else if (std::find(parts.Addresses.begin(), parts.Addresses.end(), field) == parts.Addresses.end()) {
            parts.Addresses.emplace_back(field);
        }
        first = false;
    }
}

// A marker line as the file has it, safe to print.
std::string Quoted(std::string_view line) { return "(" + TerminalSafe(std::string(line.substr(0, 300))) + ")"; }

// The start of the message for a torn block: where its marker is.
std::string Torn(const std::string& file, int line, std::string_view marker) {
    return file + " holds a torn blinket block (an older Blinket's or a hand edit's): line " + std::to_string(line) +
           " " + Quoted(marker);
}

// What to do about a BEGIN line without its END line.
std::string MendBegin(int line) {
    return "Mend it by hand: delete that block's lines from line " + std::to_string(line) + " on, or put a line \"" +
           std::string(kEnd) + "\" after its last line";
}

}  // namespace

THostsFileText SplitHostsFile(const std::string& text, const std::string& file) {
    THostsFileText parts;
    parts.Outside.reserve(text.size());
    std::size_t start = 0;
    // npos doubles as the state "no block open".
    std::size_t beginAt = std::string::npos;  // start of the open block's BEGIN line
    int number = 0;
    int beginLine = 0;
    std::string beginText;
    while (start < text.size()) {
        std::size_t end = text.find('\n', start);
        const bool lastLine = end == std::string::npos;
        // end lies past the newline, so line keeps its terminator and Outside gets the exact
        // bytes.
        end = lastLine ? text.size() : end + 1;
        const std::string_view line(text.data() + start, end - start);
        const std::string_view bare = WithoutCR(lastLine ? line : line.substr(0, line.size() - 1));
        ++number;
        if (beginAt == std::string::npos) {
            if (bare.starts_with(kBegin)) {
                beginAt = start;
                beginLine = number;
                beginText = bare;
            } else if (bare == kEnd) {
                throw EBlocklist(Torn(file, number, bare) + " ends it, but no \"" + std::string(kBegin) +
                                 "\" line before it begins it. Mend it by hand: delete that block's lines up to line " +
                                 std::to_string(number) + ", or put a line \"" + std::string(kBegin) +
                                 "\" before its first line");
            } else {
                parts.Outside.append(line);
            }
        } else if (bare == kEnd) {
            // A block ending the file without a newline was joined to a text
            // that had none: the newline before it belongs to the block.
            if (lastLine && !parts.Outside.empty() && parts.Outside.back() == '\n')
                parts.Outside.pop_back();
            // Only the first block sets the place. Later blocks are dropped from Outside too, so a
            // join leaves one block where the first was.
            if (!parts.HasBlock) parts.BlockAt = parts.Outside.size();
            parts.HasBlock = true;
            beginAt = std::string::npos;
        } else if (bare.starts_with(kBegin)) {
            throw EBlocklist(Torn(file, beginLine, beginText) + " begins it, but no \"" +
                             std::string(kEnd) + "\" line ends it before line " + std::to_string(number) + " " +
                             Quoted(bare) + " begins another. " + MendBegin(beginLine));
        } else {
            // Lines between the markers never reach Outside, so whatever was added there by hand
            // is gone after a rewrite.
            AddNames(bare, parts);
        }
        start = end;
    }
    if (beginAt != std::string::npos)
        throw EBlocklist(Torn(file, beginLine, beginText) + " begins it, but no \"" + std::string(kEnd) +
                         "\" line ends it. " + MendBegin(beginLine));
    // A later block can take back a newline counted in BlockAt. With "a", a block, then a second
    // block ending without a newline, BlockAt is 2 but Outside shrinks to "a", size 1; substr and
    // append in JoinHostsFile would throw on 2.
    if (parts.BlockAt > parts.Outside.size()) parts.BlockAt = parts.Outside.size();
    return parts;
}

std::string JoinHostsFile(const THostsFileText& parts, const std::string& block) {
    if (block.empty()) return parts.Outside;
    const std::size_t at = parts.HasBlock ? parts.BlockAt : parts.Outside.size();
    std::string text = parts.Outside.substr(0, at);
    if (at == parts.Outside.size() && !text.empty() && text.back() != '\n') {
        // Joined without a final newline, so that taking it out restores the text.
        text += '\n';
        // The missing final newline is the sign SplitHostsFile reads: "a" becomes "a", newline,
        // block, and splitting that drops the added newline, giving "a" again. block is not empty
        // here, so size() - 1 cannot wrap.
        text.append(block, 0, block.size() - 1);
        return text;
    }
    text += block;
    text.append(parts.Outside, at);
    return text;
}

std::string HostsBlock(const std::vector<std::string>& names, const std::string& address) {
    std::string block = "# BEGIN blinket: " + std::to_string(names.size()) + " blocked hosts sent to " +
                        (address == kBrowserAddress ? "the browser address " : "") + address + "\n";
    // 14 is the length of the END line with its newline.
    std::size_t size = block.size() + 14;
    for (const std::string& name : names) size += address.size() + name.size() + 2;
    block.reserve(size);
    for (const std::string& name : names) {
        block += address;
        block += ' ';
        block += name;
        block += '\n';
    }
    // Must stay equal to kEnd plus a newline, or the next split finds the block torn.
    block += "# END blinket\n";
    return block;
}

}  // namespace blinket
