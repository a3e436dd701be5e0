/*
 * Keeps an ordered list of owned items and reports changes through virtual hooks. New items come
 * from the factory or are adopted, get their back pointer, and are announced by Added, then by
 * Changed. Inside a BeginUpdate/EndUpdate bracket NotifyChanged merely sets a flag, and the
 * EndUpdate that brings the count to zero calls Changed once.
 */
#include "platform/rtl/Collection.h"

#include <algorithm>
#include <string>

#include "platform/rtl/Exception.h"

namespace blinket {

int TCollectionItem::Index() const { return FCollection ? FCollection->IndexOf(this) : -1; }

TCollection::TCollection(ItemFactory factory) : FFactory(std::move(factory)) {}

TCollection::~TCollection() {
    // Items are destroyed last first, as Clear does, without change notifications.
    while (!FItems.empty()) FItems.pop_back();
}

TCollectionItem* TCollection::Add() { return Insert(Count()); }

TCollectionItem* TCollection::Insert(int index) {
    // The limit is Count() + 1 because inserting at Count() appends; Add relies on this.
    CheckIndex(index, Count() + 1);
    std::unique_ptr<TCollectionItem> item = FFactory(this);
    item->FCollection = this;
    TCollectionItem* raw = item.get();
    FItems.insert(FItems.begin() + index, std::move(item));
    Added(raw);
    NotifyChanged();
    return raw;
}

TCollectionItem* TCollection::Adopt(std::unique_ptr<TCollectionItem> item) {
    item->FCollection = this;
    TCollectionItem* raw = item.get();
    FItems.push_back(std::move(item));
    Added(raw);
    NotifyChanged();
    return raw;
}

void TCollection::Delete(int index) {
    CheckIndex(index, Count());
    // Runs before the erase, so the hook still sees a live item at its old index.
    Deleting(FItems[static_cast<std::size_t>(index)].get());
    FItems.erase(FItems.begin() + index);
    NotifyChanged();
}

void TCollection::Clear() {
    if (FItems.empty()) return;
    BeginUpdate();
    while (!FItems.empty()) {
        Deleting(FItems.back().get());
        FItems.pop_back();
    }
    // The loop bypasses NotifyChanged, so the flag is set by hand. Clearing five items gives five
    // Deleting calls and one Changed, put off further if the caller has its own bracket open.
    FChangedInUpdate = true;
    EndUpdate();
}

TCollectionItem* TCollection::Items(int index) const {
    CheckIndex(index, Count());
    return FItems[static_cast<std::size_t>(index)].get();
}

int TCollection::IndexOf(const TCollectionItem* item) const {
    for (std::size_t i = 0; i < FItems.size(); ++i)
        if (FItems[i].get() == item) return static_cast<int>(i);
    return -1;
}

void TCollection::EndUpdate() {
    // An EndUpdate without a matching BeginUpdate does nothing, so the count stays at zero or
    // above.
    if (FUpdateCount > 0 && --FUpdateCount == 0 && FChangedInUpdate) {
        FChangedInUpdate = false;
        Changed();
    }
}

void TCollection::CheckIndex(int index, int limit) const {
    if (index < 0 || index >= limit)
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
}

void TCollection::NotifyChanged() {
    if (FUpdateCount > 0)
        FChangedInUpdate = true;
    else
        Changed();
}

}  // namespace blinket
