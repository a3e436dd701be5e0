// The component model: TPersistent (empty base), TComponent with an owner that
// destroys what it owns, a name, loading/designing states and free notifications.
// Not thread-safe: components are built and torn down on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blinket {

class TPersistent {
public:
    TPersistent() = default;
    TPersistent(const TPersistent&) = delete;
    TPersistent& operator=(const TPersistent&) = delete;
    virtual ~TPersistent() = default;
};

enum class TOperation { opInsert, opRemove };

class TComponent : public TPersistent {
public:
    // Inserts itself into owner's components (owner may be null).
    explicit TComponent(TComponent* owner);
    // Tells every subscriber and the owner that it goes (Notification with
    // opRemove), then destroys the components it owns, last first.
    ~TComponent() override;

    TComponent* Owner() const { return FOwner; }
    const std::string& Name() const { return FName; }
    void SetName(std::string name) { FName = std::move(name); }

    int ComponentCount() const { return static_cast<int>(FComponents.size()); }
    // EListError for a bad index.
    TComponent* Components(int index) const;

    // Asks to be told (Notification with opRemove) when component is destroyed;
    // the subscription is mutual, so either may go first.
    void FreeNotification(TComponent* component);
    void RemoveFreeNotification(TComponent* component);

    // Loading from a stored definition: setters only store values until Loaded.
    bool Loading() const { return FLoading; }
    void BeginLoading();
    // Ends loading here and in every owned component, calling Loaded on each.
    void EndLoading();
    bool Designing() const { return FDesigning; }
    void SetDesigning(bool value) { FDesigning = value; }
    bool Destroying() const { return FDestroying; }

protected:
    // Told when a component is inserted into or removed from this one's owner
    // tree, or when a subscribed component is destroyed.
    virtual void Notification(TComponent* component, TOperation operation);
    // Called once loading has finished; the state is already cleared.
    virtual void Loaded() {}
    // Destroys the owned components now (derived destructors may call it early).
    void DestroyComponents();

private:
    void InsertComponent(TComponent* component);
    void RemoveComponent(TComponent* component);
    void RemoveFromList(std::vector<TComponent*>& list, TComponent* component);

    TComponent* FOwner = nullptr;
    std::string FName;
    std::vector<TComponent*> FComponents;
    std::vector<TComponent*> FFreeNotifies;
    bool FLoading = false;
    bool FDesigning = false;
    bool FDestroying = false;
};

// Names component and hands it back, so that an owner tree is built in one
// expression per component.
template <class T>
T* Named(T* component, const char* name) {
    component->SetName(name);
    return component;
}

}  // namespace blinket
