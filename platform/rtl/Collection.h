// TCollection: an ordered list of items it owns, made by a factory so that each
// collection holds its own item class. TCollectionItem knows its collection.
// Not thread-safe.
#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "platform/rtl/Component.h"

namespace blinket {

class TCollection;

class TCollectionItem : public TPersistent {
public:
    explicit TCollectionItem(TCollection* collection) : FCollection(collection) {}

    TCollection* Collection() const { return FCollection; }
    // Position in the collection; -1 when in none.
    int Index() const;

private:
    friend class TCollection;
    TCollection* FCollection;
};

class TCollection : public TPersistent {
public:
    using ItemFactory = std::function<std::unique_ptr<TCollectionItem>(TCollection*)>;

    explicit TCollection(ItemFactory factory);
    ~TCollection() override;

    // A new item at the end / at index (EListError unless 0 <= index <= Count).
    TCollectionItem* Add();
    TCollectionItem* Insert(int index);
    // Takes over an item made elsewhere, at the end.
    TCollectionItem* Adopt(std::unique_ptr<TCollectionItem> item);
    void Delete(int index);
    void Clear();

    int Count() const { return static_cast<int>(FItems.size()); }
    TCollectionItem* Items(int index) const;
    int IndexOf(const TCollectionItem* item) const;

    // Typed access for collections of one item class.
    template <class T>
    T* ItemAs(int index) const {
        return static_cast<T*>(Items(index));
    }

    void BeginUpdate() { ++FUpdateCount; }
    void EndUpdate();
    int UpdateCount() const { return FUpdateCount; }

protected:
    // Called after an item was added and before one is deleted.
    virtual void Added(TCollectionItem* /*item*/) {}
    virtual void Deleting(TCollectionItem* /*item*/) {}
    // Called after a change outside an update bracket, or when the bracket closes.
    virtual void Changed() {}

private:
    void CheckIndex(int index, int limit) const;
    void NotifyChanged();

    ItemFactory FFactory;
    std::vector<std::unique_ptr<TCollectionItem>> FItems;
    int FUpdateCount = 0;
    bool FChangedInUpdate = false;
};

}  // namespace blinket
