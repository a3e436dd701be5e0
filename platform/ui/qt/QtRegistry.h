// TQtRegistry: keeps the bindings between model objects and Qt widgets. It
// watches the application's batches of queued units: inside a batch, gathered
// changes wait and each binding is applied once at the batch end (so a burst
// of hits costs one view update); outside, they are applied at once. It also
// watches the bound components and detaches their bindings when they are
// destroyed. Internal to the Qt front. UI thread only.
#pragma once

#include <functional>
#include <unordered_map>
#include <vector>

#include "platform/rtl/Component.h"

namespace blinket {

class TApplication;
class TQtBinding;

class TQtRegistry : public TComponent {
public:
    TQtRegistry();
    ~TQtRegistry() override;

    // Follows the application's BatchBegin/BatchEnd announcements.
    void WatchBatches(TApplication& app);
    bool InBatch() const { return FBatchDepth > 0; }

    // A binding gathered a change: applied now, or at the end of the batch.
    void Changed(TQtBinding& binding);
    // Applies every waiting change now (before a modal box, for example).
    void FlushAll();

    // Bindings enter and leave (TQtBinding's constructor and destructor).
    void Add(TQtBinding& binding);
    void Remove(TQtBinding& binding);

    // Told after the bindings of a destroyed component were detached.
    std::function<void(TComponent* component)> OnComponentGone;

protected:
    void Notification(TComponent* component, TOperation operation) override;

private:
    void StopWatchingBatches();

    std::unordered_multimap<TComponent*, TQtBinding*> FBindings;
    std::vector<TQtBinding*> FWaiting;
    TApplication* FApp = nullptr;
    int FAppSubscription = 0;
    int FBatchDepth = 0;
};

}  // namespace blinket
