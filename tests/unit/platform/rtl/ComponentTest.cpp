/*
 * Checks who destroys whom among components and collection items, and who is told of it. Probe
 * writes its destruction, and the notice that the component it watches is going, to a shared event
 * list, so that tests can compare the exact order. Tests that read the list clear it first,
 * because it outlives each test.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/Exception.h"

using namespace blinket;

namespace {
std::vector<std::string> events;

class Probe : public TComponent {
public:
    Probe(TComponent* owner, std::string name) : TComponent(owner) { SetName(std::move(name)); }
    ~Probe() override { events.push_back("destroy " + Name()); }
    TComponent* watched = nullptr;
    int loadedCalls = 0;

protected:
    void Notification(TComponent* component, TOperation operation) override {
        TComponent::Notification(component, operation);
        // The notice comes from the base part of the watched object, after its Probe destructor
        // has run, so nothing beyond TComponent members such as Name may be used here.
        if (operation == TOperation::opRemove && component == watched) {
            events.push_back(Name() + " forgets " + watched->Name());
            watched = nullptr;
        }
    }
    void Loaded() override { ++loadedCalls; }
};
}  // namespace

TEST(Component, OwnerDestroysOwnedLastFirstAndFreeNotificationsReachWatchers) {
    events.clear();
    auto* watcher = new Probe(nullptr, "watcher");
    {
        Probe owner(nullptr, "owner");
        auto* a = new Probe(&owner, "a");
        new Probe(&owner, "b");
        EXPECT_EQ(2, owner.ComponentCount());
        EXPECT_EQ(a, owner.Components(0));
        EXPECT_THROW(owner.Components(2), EListError);
        watcher->watched = a;
        watcher->FreeNotification(a);
    }
    // Probe's destructor records before the base destructor frees the owned components, hence
    // owner comes first, then b and a in reverse order of creation.
    EXPECT_EQ((std::vector<std::string>{"destroy owner", "destroy b", "destroy a", "watcher forgets a"}),
              events);
    EXPECT_EQ(nullptr, watcher->watched);
    delete watcher;
}

TEST(Component, WatcherDestroyedFirstIsNotToldLater) {
    events.clear();
    auto* target = new Probe(nullptr, "target");
    auto* watcher = new Probe(nullptr, "watcher");
    watcher->watched = target;
    watcher->FreeNotification(target);
    delete watcher;
    delete target;  // must not reach the destroyed watcher
    EXPECT_EQ((std::vector<std::string>{"destroy watcher", "destroy target"}), events);
}

TEST(Component, LoadingEndsOnceWithLoadedInEveryOwnedComponent) {
    Probe owner(nullptr, "owner");
    auto* child = new Probe(&owner, "child");
    owner.BeginLoading();
    EXPECT_TRUE(child->Loading());
    owner.EndLoading();
    // A second end must not call Loaded again, so both counters stay at 1.
    owner.EndLoading();
    EXPECT_FALSE(owner.Loading());
    EXPECT_EQ(1, owner.loadedCalls);
    EXPECT_EQ(1, child->loadedCalls);
}

namespace {
class Item : public TCollectionItem {
public:
    using TCollectionItem::TCollectionItem;
    int value = 0;
};
}  // namespace

TEST(Collection, OwnsItemsInOrder) {
    // Add and Insert get their items from this factory, which is what makes the casts to Item
    // below valid.
    TCollection items([](TCollection* c) { return std::make_unique<Item>(c); });
    static_cast<Item*>(items.Add())->value = 1;
    static_cast<Item*>(items.Add())->value = 3;
    auto* middle = static_cast<Item*>(items.Insert(1));
    middle->value = 2;
    EXPECT_EQ(3, items.Count());
    EXPECT_EQ(1, middle->Index());
    EXPECT_EQ(&items, middle->Collection());
    EXPECT_EQ(3, items.ItemAs<Item>(2)->value);
    // Removing the first item moves middle from 1 to 0; two items are left, so index 2 is then out
    // of range.
    items.Delete(0);
    EXPECT_EQ(0, middle->Index());
    EXPECT_THROW(items.Delete(2), EListError);
    EXPECT_THROW(items.Insert(5), EListError);
    items.Clear();
    EXPECT_EQ(0, items.Count());
}
