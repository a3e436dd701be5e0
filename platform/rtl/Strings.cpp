/*
 * Implements the list operations of TStrings on a few virtual primitives, and TStringList as their
 * in-memory storage. Bulk changes such as Assign and SetText open an update bracket, so the many
 * inserts below them lead to one notification when the outermost bracket closes. Single changes in
 * TStringList pass through Changed, which either fires OnChange or remembers the change for that
 * closing.
 */
#include "platform/rtl/Strings.h"

#include "platform/rtl/AsciiText.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

int TStrings::AddObject(std::string text, void* object) {
    const int index = Count();
    InsertObject(index, std::move(text), object);
    return index;
}

void TStrings::AddStrings(const TStrings& source) {
    BeginUpdate();
    const TScopeEnd endUpdate([this] { EndUpdate(); });
    for (int i = 0; i < source.Count(); ++i) AddObject(source.Get(i), source.GetObject(i));
}

void TStrings::Assign(const TStrings& source) {
    // Clear would otherwise empty the source before it is copied.
    if (&source == this) return;
    BeginUpdate();
    // Closes the bracket on an exception too; otherwise the update count would stay raised and
    // later changes would never be reported.
    const TScopeEnd endUpdate([this] { EndUpdate(); });
    Clear();
    NameValueSeparator = source.NameValueSeparator;
    for (int i = 0; i < source.Count(); ++i) AddObject(source.Get(i), source.GetObject(i));
}

int TStrings::IndexOf(std::string_view text) const {
    for (int i = 0; i < Count(); ++i)
        if (AsciiSameText(Get(i), text)) return i;
    return -1;
}

int TStrings::IndexOfObject(const void* object) const {
    for (int i = 0; i < Count(); ++i)
        if (GetObject(i) == object) return i;
    return -1;
}

std::string TStrings::Text() const {
    std::size_t size = 0;
    // The 2 is for the CR LF added to each line, so the result is allocated once.
    for (int i = 0; i < Count(); ++i) size += Get(i).size() + 2;
    std::string result;
    result.reserve(size);
    for (int i = 0; i < Count(); ++i) {
        result += Get(i);
        result += "\r\n";
    }
    return result;
}

void TStrings::SetText(std::string_view text) {
    BeginUpdate();
    const TScopeEnd endUpdate([this] { EndUpdate(); });
    Clear();
    std::size_t start = 0;
    while (start < text.size()) {
        // An empty line yields an empty entry: "a\n\nb" becomes "a", "" and "b".
        std::size_t end = text.find_first_of("\r\n", start);
        if (end == std::string_view::npos) {
            Add(std::string(text.substr(start)));
            break;
        }
        Add(std::string(text.substr(start, end - start)));
        start = end + 1;
        // Takes CR LF as one break. For "a\r\nb" end is 1 and start becomes 2, then 3, so no empty
        // line appears between "a" and "b".
        if (text[end] == '\r' && start < text.size() && text[start] == '\n') ++start;
    }
}

std::string TStrings::Names(int index) const {
    const std::string& line = Get(index);
    // Only the first separator splits the line: "a=b=c" has the name "a" and the value "b=c". A
    // line without one has no name.
    const std::size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string() : line.substr(0, at);
}

std::string TStrings::ValueFromIndex(int index) const {
    const std::string& line = Get(index);
    const std::size_t at = line.find(NameValueSeparator);
    return at == std::string::npos ? std::string() : line.substr(at + 1);
}

int TStrings::IndexOfName(std::string_view name) const {
    for (int i = 0; i < Count(); ++i) {
        const std::string& line = Get(i);
        const std::size_t at = line.find(NameValueSeparator);
        // Lines without a separator are passed over, so even an empty name matches only a line
        // that begins with the separator.
        if (at != std::string::npos && AsciiSameText(std::string_view(line).substr(0, at), name))
            return i;
    }
    return -1;
}

// A missing name and an empty value both give an empty string; IndexOfName tells them apart.
std::string TStrings::Values(std::string_view name) const {
    const int index = IndexOfName(name);
    return index < 0 ? std::string() : ValueFromIndex(index);
}

void TStrings::BeginUpdate() {
    if (FUpdateCount++ == 0) SetUpdateState(true);
}

void TStrings::EndUpdate() {
    // The count never drops below zero, so a surplus EndUpdate does nothing. It is already 0 when
    // SetUpdateState runs, so changes made by an OnChange handler are reported at once, not
    // collected.
    if (FUpdateCount > 0 && --FUpdateCount == 0) SetUpdateState(false);
}

void TStrings::RaiseIndexError(int index) {
    throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

TStringList::TStringList(std::initializer_list<std::string> lines) {
    // Fills the items directly, without Changed, as no handler can be set yet.
    for (const auto& line : lines) FItems.push_back({line, nullptr});
}

void TStringList::Put(int index, std::string text) {
    CheckIndex(index, Count());
    FItems[static_cast<std::size_t>(index)].Text = std::move(text);
    Changed();
}

void* TStringList::GetObject(int index) const {
    CheckIndex(index, Count());
    return FItems[static_cast<std::size_t>(index)].Object;
}

void TStringList::PutObject(int index, void* object) {
    CheckIndex(index, Count());
    FItems[static_cast<std::size_t>(index)].Object = object;
    Changed();
}

void TStringList::InsertObject(int index, std::string text, void* object) {
    // The limit is one more than for the other operations so that index Count appends.
    CheckIndex(index, Count() + 1);
    // Room for a few lines at once: a header list of a request or a response
    // then grows once instead of at its first, second and third line.
    if (FItems.capacity() == 0) FItems.reserve(4);
    FItems.insert(FItems.begin() + index, Item{std::move(text), object});
    Changed();
}

void TStringList::Delete(int index) {
    CheckIndex(index, Count());
    FItems.erase(FItems.begin() + index);
    Changed();
}

void TStringList::Clear() {
    // Clearing an empty list is no change and fires nothing.
    if (FItems.empty()) return;
    FItems.clear();
    Changed();
}

std::vector<std::string> TStringList::ToVector() const {
    std::vector<std::string> result;
    result.reserve(FItems.size());
    for (const auto& item : FItems) result.push_back(item.Text);
    return result;
}

void TStringList::SetUpdateState(bool updating) {
    if (updating) {
        FChangedInUpdate = false;
    } else if (FChangedInUpdate) {
        // Reset before the handler runs, so the flag is clean even if the handler raises.
        FChangedInUpdate = false;
        if (OnChange) OnChange(*this);
    }
}

void TStringList::Changed() {
    if (UpdateCount() > 0) {
        FChangedInUpdate = true;
        return;
    }
    if (OnChange) OnChange(*this);
}

}  // namespace blinket
