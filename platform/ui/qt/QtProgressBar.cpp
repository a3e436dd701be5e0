/*
 * Copies the model bar's maximum and position onto the widget, in full at construction and
 * afterwards just for the change kinds passed to Apply.
 */
#include "platform/ui/qt/QtProgressBar.h"

#include "platform/ui/ProgressBar.h"

namespace blinket {

TQtProgressBar::TQtProgressBar(TQtRegistry& registry, TProgressBar& bar, QWidget* parent)
    : QProgressBar(parent), TQtBinding(registry, bar, bar), FBar(bar) {
    setObjectName(QString::fromStdString(bar.Name()));
    setTextVisible(false);
    Apply(kAllKinds);
}

void TQtProgressBar::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FBar, kinds);
    if ((kinds & KindBit(TChangeKind::Progress)) != 0) {
        // The range goes first because QProgressBar ignores a value outside its current range.
        setRange(0, FBar.Max());
        setValue(FBar.Position());
    }
}

}  // namespace blinket
