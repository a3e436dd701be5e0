/*
 * Stores header lines in order, looks them up by name and folds long ones. A name is the text
 * before the first separator, compared without the separator's trailing blank, so "Host:x" and
 * "Host: x" both match. A folded header occupies several indices: its first line carries the name,
 * the following ones begin with a blank or tab. Writing goes through FoldLine and WrapText to
 * InsertFolded when FoldOnWrite is set, and reading joins the pieces again in HeaderValueAt.
 */
#include "Lib/Protocols/BkHeaderList.h"

#include <algorithm>

#include "Lib/System/BkGlobal.h"
#include "platform/rtl/AsciiText.h"

namespace blinket {

namespace {

bool IsContinuation(const std::string& line) {
    return !line.empty() && (line[0] == ' ' || line[0] == '\t');
}

bool IsQuote(char c) { return c == '"' || c == '\''; }

const std::string CRLF = "\r\n";

// Length of the name part of a line: up to the first separator, 0 without one.
std::size_t NameLength(const std::string& line, std::string_view separator) {
    const std::size_t at = line.find(separator);
    return at == std::string::npos ? 0 : at;
}

}  // namespace

// Positions are 1-based below, as the folding rules are stated that way; at(p)
// reads the character at position p.
std::string WrapText(const std::string& line, const std::string& breakText,
                     std::string_view breakChars, int width) {
    const std::size_t length = line.size();
    auto at = [&](std::size_t p) { return line[p - 1]; };
    auto isBreakChar = [&](char c) { return breakChars.find(c) != std::string_view::npos; };

    std::string result;
    // linePos is the first character not yet copied to result; breakPos is the last character the
    // current piece may end with, 0 while none is known.
    std::size_t pos = 1, linePos = 1, breakPos = 0;
    std::int64_t col = 1;
    char quote = 0;
    bool existingBreak = false;
    while (pos <= length) {
        const char c = at(pos);
        if (!breakText.empty() && c == breakText[0]) {
            if (quote == 0) {
                // Only the first character has matched so far; a lone CR must not count as a line
                // break, so the whole breakText is compared.
                existingBreak = SameText(breakText, std::string_view(line).substr(pos - 1, breakText.size()));
                if (existingBreak) {
                    // Moves to the last character of the break, so the existing break is copied as
                    // the end of this piece.
                    pos += breakText.size() - 1;
                    breakPos = pos;
                }
            }
        } else if (isBreakChar(c)) {
            if (quote == 0) breakPos = pos;
        } else if (IsQuote(c)) {
            // Only the mark that opened a stretch closes it, so the apostrophe in "it's" inside
            // double quotes changes nothing. A quote left open prevents breaks up to the end of
            // the line.
            if (c == quote)
                quote = 0;
            else if (quote == 0)
                quote = c;
        }
        ++pos;
        ++col;
        // A piece without a usable break character runs past width until one turns up; words are
        // not cut.
        if (quote == 0 && (existingBreak || (col > width && breakPos > linePos))) {
            // With width 10, "aaaa bbbb cccc" reaches col 11 after its second blank, at position
            // 10. The first ten characters are copied, col restarts at 11 - 10 = 1, and "cccc"
            // begins the next piece.
            col = static_cast<std::int64_t>(pos) - static_cast<std::int64_t>(breakPos);
            result.append(line, linePos - 1, breakPos - linePos + 1);
            // These characters are skipped for scanning only: linePos is set from breakPos below,
            // so they are still copied.
            if (!IsQuote(c))
                while (pos <= length && (isBreakChar(at(pos)) || at(pos) == '\r' || at(pos) == '\n')) ++pos;
            // An existing break was copied with the piece, so adding breakText would double it.
            if (!existingBreak && pos < length) result += breakText;
            linePos = breakPos + 1;
            existingBreak = false;
        }
    }
    // Copies what follows the last break, or the whole line if there was none.
    if (linePos <= length) result.append(line, linePos - 1, std::string::npos);
    return result;
}

std::string TBkHeaderList::HeaderNameAt(int index) const {
    const std::string line = NamesCaseSensitive ? Get(index) : UpperCase(Get(index));
    return line.substr(0, NameLength(line, AsciiTrimRight(Separator)));
}

std::string TBkHeaderList::HeaderValueAt(int index) const {
    // HeaderValue relies on this: IndexOfHeader returns -1 for a missing name, which becomes an
    // empty value.
    if (index < 0 || index >= Count()) return {};
    const std::string& line = Get(index);
    // Upper-casing keeps every byte in place, so the name's length is read off the line itself.
    const std::size_t start = NameLength(line, AsciiTrimRight(Separator)) + 1;
    // Trimmed where it stands: one string made, for the usual line without continuations.
    const std::string_view own = start < line.size() ? std::string_view(line).substr(start) : std::string_view();
    if (!JoinContinuations || index + 1 >= Count() || !IsContinuation(Get(index + 1))) return Trim(own);
    // Each continuation is trimmed and joined with one blank: "A: x" followed by a tab and "y"
    // gives "x y".
    std::string value(own);
    for (int i = index + 1; i < Count() && IsContinuation(Get(i)); ++i)
        value = Trim(value) + " " + Trim(Get(i));
    return Trim(value);
}

bool TBkHeaderList::NameMatches(int index, std::string_view name) const {
    // Same answer as comparing HeaderNameAt ignoring case, without copying the line.
    const std::string& line = Get(index);
    const std::string_view separator = AsciiTrimRight(Separator);
    // A matching line has the separator right after the name: most lines fail here.
    if (line.size() < name.size() + separator.size() || line.compare(name.size(), separator.size(), separator) != 0)
        return false;
    // The quick test above can pass on a later separator: for the name "a:b" the line "a:b:c" gets
    // this far, but its name is "a", so it does not match.
    const std::size_t at = line.find(separator);
    return at != std::string::npos && SameText(std::string_view(line).substr(0, at), name);
}

int TBkHeaderList::IndexOfHeader(std::string_view name) const {
    for (int i = 0; i < Count(); ++i)
        if (NameMatches(i, name)) return i;
    return -1;
}

void TBkHeaderList::IndexOfHeaders(std::span<const std::string_view> names, std::span<int> indices) const {
    std::fill(indices.begin(), indices.end(), -1);
    const std::string_view separator = AsciiTrimRight(Separator);
    // Counts the names still without a line, so the walk ends as soon as all are found.
    std::size_t missing = names.size();
    for (int i = 0; i < Count() && missing > 0; ++i) {
        // A line's name is what stands before its first separator, as in NameMatches.
        const std::string_view line = Get(i);
        const std::size_t at = line.find(separator);
        if (at == std::string_view::npos) continue;
        const std::string_view lineName = line.substr(0, at);
        for (std::size_t k = 0; k < names.size(); ++k) {
            // An index already set is kept, so the first line wins. The cheap length test comes
            // before the text comparison, and a name listed twice gets the same index in both
            // places.
            if (indices[k] >= 0 || names[k].size() != at || !SameText(lineName, names[k])) continue;
            indices[k] = i;
            --missing;
        }
    }
}

void TBkHeaderList::SetHeaderValue(std::string_view name, std::string_view value) {
    int i = IndexOfHeader(name);
    if (!value.empty()) {
        // Appends an empty line as a placeholder, because both ways of writing below need an
        // existing index.
        if (i < 0) i = Add(std::string());
        std::string line = std::string(name) + Separator + std::string(value);
        if (FoldOnWrite) {
            // The old continuations go first; otherwise they would stay below the new line and be
            // read as part of its value.
            DeleteContinuationLines(i);
            InsertFolded(line, i);
        } else {
            Put(i, std::move(line));
        }
    } else if (i >= 0) {
        // Must happen before the line itself goes, while index i still marks where its
        // continuations start.
        if (FoldOnWrite) DeleteContinuationLines(i);
        Delete(i);
    }
}

void TBkHeaderList::AddHeader(std::string_view name, std::string_view value) {
    if (value.empty()) return;  // as SetHeaderValue for an absent name
    std::string line;
    line.reserve(name.size() + Separator.size() + value.size());
    line.append(name).append(Separator).append(value);
    if (FoldOnWrite)
        InsertFolded(line, Add(std::string()));
    else
        Add(std::move(line));
}

void TBkHeaderList::CollectValues(std::string_view name, TStrings* dest) const {
    if (dest == nullptr) return;
    for (int i = 0; i < Count(); ++i)
        if (NameMatches(i, name)) dest->Add(HeaderValueAt(i));
}

std::unique_ptr<TStringList> TBkHeaderList::FoldLine(const std::string& text) const {
    auto pieces = std::make_unique<TStringList>();
    // The blank after CRLF makes each later piece start as a continuation line, the form
    // IsContinuation recognises. Breaks fall after a tab, blank or comma, and blanks left at a
    // piece's end are trimmed below.
    std::string rest = WrapText(text, CRLF + " ", "\t ,", FoldWidth);
    while (!rest.empty()) pieces->Add(TrimRight(Fetch(rest, CRLF)));
    return pieces;
}

void TBkHeaderList::InsertFolded(const std::string& text, int index) {
    const std::unique_ptr<TStringList> pieces = FoldLine(text);
    const int count = pieces->Count();
    // The last piece overwrites the line and the others are inserted above it in reverse. For p0,
    // p1, p2 the list holds p2, then p1 p2, then p0 p1 p2. Empty text leaves one empty line.
    Put(index, count > 0 ? pieces->Get(count - 1) : std::string());
    for (int p = count - 2; p >= 0; --p) Insert(index, pieces->Get(p));
}

// Each deletion moves the next line up to index + 1, so the position stays fixed and the loop
// stops at the first line that is no continuation.
void TBkHeaderList::DeleteContinuationLines(int index) {
    while (index + 1 < Count() && IsContinuation(Get(index + 1))) Delete(index + 1);
}

}  // namespace blinket
