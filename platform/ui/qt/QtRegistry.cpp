/*
 * Decides when changes gathered by the bindings reach their widgets. Outside a batch Changed
 * flushes a binding at once; inside one it queues the binding in FWaiting until the outermost
 * BatchEnd calls FlushAll. Free notifications report the end of a bound component or of the
 * watched application, and the bindings concerned leave the map and the queue before they are
 * detached. The application can be a bound component as well, so its notification is given up when
 * neither role needs it.
 */
#include "platform/ui/qt/QtRegistry.h"

#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/qt/QtBinding.h"

namespace blinket {

TQtRegistry::TQtRegistry() : TComponent(nullptr) {}

TQtRegistry::~TQtRegistry() {
    StopWatchingBatches();
    // Bindings still alive keep a reference to us: they must be gone first.
    for (auto& [component, binding] : FBindings) binding->Detach();
}

void TQtRegistry::WatchBatches(TApplication& app) {
    if (FApp == &app) return;
    StopWatchingBatches();
    FApp = &app;
    FreeNotification(&app);
    FAppSubscription = app.Subscribe([this](const TChange& change) {
        if (change.Kind == TChangeKind::BatchBegin) {
            ++FBatchDepth;
        } else if (change.Kind == TChangeKind::BatchEnd && FBatchDepth > 0) {
            // Nested batches just count: at depth 2 the first BatchEnd leaves 1 and applies
            // nothing, the second reaches 0 and flushes. The depth test above ignores an end whose
            // begin came before the subscription.
            if (--FBatchDepth == 0) FlushAll();
        }
    });
}

void TQtRegistry::StopWatchingBatches() {
    if (FApp == nullptr) return;
    FApp->Unsubscribe(FAppSubscription);
    if (FBindings.count(FApp) == 0) RemoveFreeNotification(FApp);
    FApp = nullptr;
    FBatchDepth = 0;
}

void TQtRegistry::Changed(TQtBinding& binding) {
    if (!InBatch()) {
        binding.Flush();
        return;
    }
    // However many changes a binding gathers in a batch, it stands in the queue once and is
    // flushed once.
    if (binding.FQueued) return;
    binding.FQueued = true;
    FWaiting.push_back(&binding);
}

void TQtRegistry::FlushAll() {
    // One at a time from the front: applying one binding may destroy others
    // (a menu rebuilt) or gather new changes (a repaint raising a model event).
    while (!FWaiting.empty()) {
        TQtBinding* binding = FWaiting.front();
        FWaiting.erase(FWaiting.begin());
        // Unqueued and unmarked before Flush, so that a change raised during it can queue the
        // binding again. The pointer is not used afterwards, as Flush may destroy the binding.
        binding->FQueued = false;
        binding->Flush();
    }
}

void TQtRegistry::Add(TQtBinding& binding) {
    TComponent* component = binding.Component();
    if (component == nullptr) return;
    FBindings.emplace(component, &binding);
    FreeNotification(component);
}

void TQtRegistry::Remove(TQtBinding& binding) {
    std::erase(FWaiting, &binding);
    // Searched by binding, not by component, so the result does not depend on what Component()
    // answers by now; a binding that Notification already took out is simply not found.
    for (auto it = FBindings.begin(); it != FBindings.end(); ++it) {
        if (it->second != &binding) continue;
        TComponent* component = it->first;
        FBindings.erase(it);
        // Several bindings may share a component, so the watch ends with the last of them.
        if (FBindings.count(component) == 0 && component != FApp) RemoveFreeNotification(component);
        return;
    }
}

void TQtRegistry::Notification(TComponent* component, TOperation operation) {
    TComponent::Notification(component, operation);
    if (operation != TOperation::opRemove || component == nullptr) return;
    if (component == FApp) {
        // Its observable part is already gone: nothing to unsubscribe from.
        FApp = nullptr;
        FBatchDepth = 0;
    }
    auto [first, last] = FBindings.equal_range(component);
    // Copied out and erased from the map first, so that a Detach that leads back into Add or
    // Remove cannot upset the iteration.
    std::vector<TQtBinding*> going;
    for (auto it = first; it != last; ++it) going.push_back(it->second);
    FBindings.erase(component);
    for (TQtBinding* binding : going) {
        std::erase(FWaiting, binding);
        binding->Detach();
    }
    if (OnComponentGone) OnComponentGone(component);
}

}  // namespace blinket
