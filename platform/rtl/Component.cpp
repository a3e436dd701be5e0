/*
 * Builds and tears down trees of components in which the owner deletes its children. A child
 * enters its owner's list in its constructor and leaves it in its destructor, so children must be
 * created with new. Free notifications link components outside that tree: each side lists the
 * other, and whichever dies first unlinks itself and then tells the survivor.
 */
#include "platform/rtl/Component.h"

#include <algorithm>
#include <string>

#include "platform/rtl/Exception.h"

namespace blinket {

TComponent::TComponent(TComponent* owner) {
    if (owner != nullptr) owner->InsertComponent(this);
}

TComponent::~TComponent() {
    FDestroying = true;
    // Taken out whole (no copy): a receiver may unsubscribe while being told.
    std::vector<TComponent*> notifies;
    notifies.swap(FFreeNotifies);
    for (TComponent* other : notifies) {
        // Unlinked before the call, so that other no longer holds a pointer to this dying
        // component, even if its Notification override does not call the base.
        RemoveFromList(other->FFreeNotifies, this);
        other->Notification(this, TOperation::opRemove);
    }
    FFreeNotifies.clear();
    // Children go while FOwner is still set, so the owner is told of this component's removal
    // after its whole subtree is gone.
    DestroyComponents();
    if (FOwner != nullptr) FOwner->RemoveComponent(this);
}

TComponent* TComponent::Components(int index) const {
    if (index < 0 || index >= ComponentCount())
        throw EListError("List index out of bounds (" + std::to_string(index) + ")");
    return FComponents[static_cast<std::size_t>(index)];
}

void TComponent::FreeNotification(TComponent* component) {
    if (component == nullptr || component == this) return;
    // Each list is searched first, so subscribing twice still leaves one entry and one
    // notification.
    if (std::find(FFreeNotifies.begin(), FFreeNotifies.end(), component) == FFreeNotifies.end())
        FFreeNotifies.push_back(component);
    if (std::find(component->FFreeNotifies.begin(), component->FFreeNotifies.end(), this) ==
        component->FFreeNotifies.end())
        component->FFreeNotifies.push_back(this);
}

void TComponent::RemoveFreeNotification(TComponent* component) {
    if (component == nullptr) return;
    RemoveFromList(FFreeNotifies, component);
    RemoveFromList(component->FFreeNotifies, this);
}

void TComponent::BeginLoading() {
    FLoading = true;
    for (TComponent* child : FComponents) child->BeginLoading();
}

void TComponent::EndLoading() {
    // Children finish first, so an owner's Loaded finds them already loaded. They are visited even
    // when this component is not loading itself.
    for (TComponent* child : FComponents) child->EndLoading();
    if (!FLoading) return;
    FLoading = false;
    Loaded();
}

void TComponent::Notification(TComponent* component, TOperation operation) {
    // An owned component going away: forget any subscription to it.
    if (operation == TOperation::opRemove && component != nullptr) RemoveFreeNotification(component);
}

void TComponent::DestroyComponents() {
    // Takes the last child afresh on each pass, since a child's destructor may delete others and
    // change the list.
    while (!FComponents.empty()) {
        TComponent* child = FComponents.back();
        delete child;  // its destructor removes it from FComponents
    }
}

void TComponent::InsertComponent(TComponent* component) {
    FComponents.push_back(component);
    component->FOwner = this;
    // Called from the base constructor: the derived part of component does not exist yet, so an
    // override may keep the pointer but not use it as its final class.
    Notification(component, TOperation::opInsert);
}

void TComponent::RemoveComponent(TComponent* component) {
    RemoveFromList(FComponents, component);
    component->FOwner = nullptr;
    // By now the derived destructor of component has run, so receivers should compare the pointer
    // rather than cast and use it.
    Notification(component, TOperation::opRemove);
}

void TComponent::RemoveFromList(std::vector<TComponent*>& list, TComponent* component) {
    auto it = std::find(list.begin(), list.end(), component);
    if (it != list.end()) list.erase(it);
}

}  // namespace blinket
