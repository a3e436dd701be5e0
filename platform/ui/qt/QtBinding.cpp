/*
 * Carries changes from a model object to its widget: the subscription gathers kinds into a bit
 * mask and tells the registry, and Flush hands the mask to the derived class's Apply. Construction
 * subscribes and registers; destruction undoes both, except that a detached binding has no
 * observable left to unsubscribe from.
 */
#include "platform/ui/qt/QtBinding.h"

#include <QColor>
#include <QPalette>
#include <QWidget>

#include "platform/ui/Control.h"
#include "platform/ui/Observable.h"
#include "platform/ui/qt/QtLayout.h"
#include "platform/ui/qt/QtRegistry.h"

namespace blinket {

TQtBinding::TQtBinding(TQtRegistry& registry, TComponent& component, TObservable& observable)
    : FRegistry(registry), FComponent(&component), FObservable(&observable) {
    FSubscription = FObservable->Subscribe([this](const TChange& change) {
        Gather(change);
        FRegistry.Changed(*this);
    });
    FRegistry.Add(*this);
}

TQtBinding::~TQtBinding() {
    if (FObservable != nullptr) FObservable->Unsubscribe(FSubscription);
    FRegistry.Remove(*this);
}

void TQtBinding::Gather(const TChange& change) { FPending |= KindBit(change.Kind); }

void TQtBinding::Flush() {
    const std::uint64_t kinds = FPending;
    // Cleared before Apply runs, so a change gathered meanwhile stays pending for a later flush
    // instead of being wiped.
    FPending = 0;
    if (Attached() && kinds != 0) Apply(kinds);
}

void TQtBinding::Detach() {
    if (!Attached()) return;
    // The pointers go before Detached runs, so an override already sees Attached() as false; a
    // second call returns above.
    FComponent = nullptr;
    FObservable = nullptr;
    FPending = 0;
    Detached();
}

void TQtBinding::ApplyControl(QWidget& widget, const TControl& control, std::uint64_t kinds) {
    // A docked control's place is its parent's layout's to decide.
    if ((kinds & (KindBit(TChangeKind::Bounds) | KindBit(TChangeKind::Layout))) != 0) {
        if (control.Align() == TAlign::alNone)
            widget.setGeometry(control.Left(), control.Top(), control.Width(), control.Height());
        else
            ApplyDockedSize(widget, control);
    }
    if ((kinds & KindBit(TChangeKind::Enabled)) != 0) widget.setEnabled(control.Enabled());
    // A top-level window is skipped, as TQtFront shows and hides those through ShowAs.
    if ((kinds & KindBit(TChangeKind::Visible)) != 0 && !widget.isWindow()) widget.setVisible(control.Visible());
    if ((kinds & KindBit(TChangeKind::Color)) != 0 && control.FontColor() != clDefault) {
        const QColor color(QRgb(static_cast<unsigned>(control.FontColor()) & 0xFFFFFFu));
        QPalette palette = widget.palette();
        // The Disabled group keeps its own colours, so a disabled control still looks disabled.
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            palette.setColor(group, QPalette::WindowText, color);
            palette.setColor(group, QPalette::Text, color);
        }
        widget.setPalette(palette);
    }
}

}  // namespace blinket
