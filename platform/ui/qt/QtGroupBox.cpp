#include "platform/ui/qt/QtGroupBox.h"

#include "platform/ui/GroupBox.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtGroupBox::TQtGroupBox(TQtRegistry& registry, TGroupBox& box, QWidget* parent)
    : QGroupBox(parent), TQtBinding(registry, box, box), FBox(box) {
    setObjectName(QString::fromStdString(box.Name()));
    Apply(kAllKinds);
}

void TQtGroupBox::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FBox, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setTitle(ToQString(FBox.Caption()));
}

}  // namespace blinket
