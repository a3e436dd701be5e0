// TStrings: an ordered list of texts, each with an optional attached object
// (not owned). TStringList is the plain in-memory list. Not thread-safe.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace blinket {

class TStrings {
public:
    TStrings() = default;
    TStrings(const TStrings&) = delete;
    TStrings& operator=(const TStrings&) = delete;
    virtual ~TStrings() = default;

    virtual int Count() const = 0;
    // EListError for an index outside 0..Count-1.
    virtual const std::string& Get(int index) const = 0;
    virtual void Put(int index, std::string text) = 0;
    virtual void* GetObject(int index) const = 0;
    virtual void PutObject(int index, void* object) = 0;
    // EListError unless 0 <= index <= Count.
    virtual void InsertObject(int index, std::string text, void* object) = 0;
    virtual void Delete(int index) = 0;
    virtual void Clear() = 0;

    const std::string& operator[](int index) const { return Get(index); }
    bool IsEmpty() const { return Count() == 0; }

    void Insert(int index, std::string text) { InsertObject(index, std::move(text), nullptr); }
    int Add(std::string text) { return AddObject(std::move(text), nullptr); }
    int AddObject(std::string text, void* object);
    void AddStrings(const TStrings& source);
    // Replaces the content by a copy of source (texts and objects).
    void Assign(const TStrings& source);

    // Index of the first text equal to the given one ignoring ASCII case; -1 when none.
    int IndexOf(std::string_view text) const;
    int IndexOfObject(const void* object) const;

    // Every line followed by CR LF.
    std::string Text() const;
    // Replaces the content with the lines of text, split at CR LF, CR or LF;
    // a last line without a terminator counts, an empty tail does not.
    void SetText(std::string_view text);

    // "name=value" access with NameValueSeparator.
    char NameValueSeparator = '=';
    std::string Names(int index) const;
    std::string ValueFromIndex(int index) const;
    int IndexOfName(std::string_view name) const;
    std::string Values(std::string_view name) const;

    // Update brackets: changes inside them are reported once, at the outermost end.
    void BeginUpdate();
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

protected:
    // Called with true when the first bracket opens and false when the last closes.
    virtual void SetUpdateState(bool /*updating*/) {}
    // EListError unless 0 <= index < limit; the check itself inline (every read of a line).
    void CheckIndex(int index, int limit) const {
        if (index < 0 || index >= limit) RaiseIndexError(index);
    }
    [[noreturn]] static void RaiseIndexError(int index);

private:
    int FUpdateCount = 0;
};

class TStringList : public TStrings {
public:
    TStringList() = default;
    explicit TStringList(std::initializer_list<std::string> lines);

    int Count() const override { return static_cast<int>(FItems.size()); }
    const std::string& Get(int index) const override {
        CheckIndex(index, Count());
        return FItems[static_cast<std::size_t>(index)].Text;
    }
    void Put(int index, std::string text) override;
    void* GetObject(int index) const override;
    void PutObject(int index, void* object) override;
    void InsertObject(int index, std::string text, void* object) override;
    void Delete(int index) override;
    void Clear() override;

    // All texts, in order (a copy).
    std::vector<std::string> ToVector() const;

    // Fired after every change outside an update bracket, and once at its end.
    std::function<void(TStringList&)> OnChange;

protected:
    void SetUpdateState(bool updating) override;

private:
    void Changed();

    struct Item {
        std::string Text;
        void* Object = nullptr;
    };
    std::vector<Item> FItems;
    bool FChangedInUpdate = false;
};

}  // namespace blinket
