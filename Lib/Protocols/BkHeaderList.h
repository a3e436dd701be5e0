// TBkHeaderList: the header block of an HTTP message as an ordered list of lines
// ("name: value"), with lookup by name, continuation lines joined on reading and
// long lines folded on writing. Also the word-wrap used for folding. Not
// thread-safe: one list belongs to one record on one worker thread.
#pragma once

#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/rtl/Strings.h"

namespace blinket {

// Wraps line at width columns, inserting breakText after the last break character
// before the limit. Quoted stretches are never broken; breakText already present in
// the line counts as a break. Text is 8-bit, one byte per column.
std::string WrapText(const std::string& line, const std::string& breakText,
                     std::string_view breakChars, int width);

class TBkHeaderList final : public TStringList {
public:
    TBkHeaderList() = default;

    // Name of line index (upper-cased unless NamesCaseSensitive); empty without ":".
    std::string HeaderNameAt(int index) const;
    // Value of line index, continuations joined when JoinContinuations; trimmed.
    // Empty for an index outside the list.
    std::string HeaderValueAt(int index) const;
    // First line whose name equals name ignoring case; -1 when none.
    int IndexOfHeader(std::string_view name) const;
    std::string HeaderValue(std::string_view name) const { return HeaderValueAt(IndexOfHeader(name)); }
    // IndexOfHeader of every name, in one walk over the list: indices[k] for
    // names[k] (indices must be as long as names).
    void IndexOfHeaders(std::span<const std::string_view> names, std::span<int> indices) const;
    // Replaces the first line of name in place, appends one, or (empty value) removes it.
    void SetHeaderValue(std::string_view name, std::string_view value);
    // SetHeaderValue for a list known to hold no line of name: appends (nothing
    // for an empty value) without looking for one.
    void AddHeader(std::string_view name, std::string_view value);
    // Adds to dest the value of every line of name, in list order; nothing for null dest.
    void CollectValues(std::string_view name, TStrings* dest) const;

    // text wrapped at FoldWidth, one piece per line; pieces after the first start with a space.
    std::unique_ptr<TStringList> FoldLine(const std::string& text) const;
    // Puts text, folded, at index (index must name an existing line).
    void InsertFolded(const std::string& text, int index);
    // Removes the continuation lines directly below line index.
    void DeleteContinuationLines(int index);

    std::string Separator = ": ";
    bool NamesCaseSensitive = false;
    bool JoinContinuations = true;
    bool FoldOnWrite = true;
    int FoldWidth = 78;

private:
    bool NameMatches(int index, std::string_view name) const;
};

}  // namespace blinket
