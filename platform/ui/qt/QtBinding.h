// TQtBinding: the link from one model object to the Qt object that shows it.
// It subscribes to the object's change notifications, gathers them as a set of
// change kinds and applies them to the widget: at once, or once at the end of a
// batch of queued units (TQtRegistry). When the model object is destroyed the
// registry detaches the binding, which then forwards no more gestures.
// Internal to the Qt front. UI thread only.
#pragma once

#include <cstdint>

#include "platform/ui/UITypes.h"

class QWidget;

namespace blinket {

class TComponent;
class TControl;
class TObservable;
class TQtRegistry;

class TQtBinding {
public:
    TQtBinding(TQtRegistry& registry, TComponent& component, TObservable& observable);
    // Unsubscribes (unless detached) and leaves the registry.
    virtual ~TQtBinding();
    TQtBinding(const TQtBinding&) = delete;
    TQtBinding& operator=(const TQtBinding&) = delete;

    bool Attached() const { return FComponent != nullptr; }
    TComponent* Component() const { return FComponent; }
    TQtRegistry& Registry() const { return FRegistry; }

    // Applies what was gathered since the last flush.
    void Flush();
    // The model object is going: forget it without unsubscribing.
    void Detach();

    static constexpr std::uint64_t KindBit(TChangeKind kind) {
        return std::uint64_t{1} << static_cast<unsigned>(kind);
    }
    static constexpr std::uint64_t kAllKinds = ~std::uint64_t{0};

protected:
    // Records one change; the default remembers its kind only.
    virtual void Gather(const TChange& change);
    // Brings the Qt side in line with the model for the kinds in the mask.
    virtual void Apply(std::uint64_t kinds) = 0;
    // Called once by Detach, after the model pointers are cleared.
    virtual void Detached() {}

    // Position and size (or a docked control's size rules), enabled, visible
    // and font colour of a control.
    static void ApplyControl(QWidget& widget, const TControl& control, std::uint64_t kinds);

private:
    friend class TQtRegistry;

    TQtRegistry& FRegistry;
    TComponent* FComponent;
    TObservable* FObservable;
    int FSubscription = 0;
    std::uint64_t FPending = 0;
    bool FQueued = false;
};

}  // namespace blinket
