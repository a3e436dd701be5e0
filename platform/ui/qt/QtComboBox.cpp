#include "platform/ui/qt/QtComboBox.h"

#include <QSignalBlocker>

#include "platform/ui/ComboBox.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtComboBox::TQtComboBox(TQtRegistry& registry, TComboBox& box, QWidget* parent)
    : QComboBox(parent), TQtBinding(registry, box, box), FBox(box) {
    setObjectName(QString::fromStdString(box.Name()));
    // The list grows to its longest choice, so that none is cut off.
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (Attached()) FBox.Pick(index);
        // The model decides (a disabled box keeps its choice).
        if (Attached() && currentIndex() != FBox.ItemIndex()) {
            const QSignalBlocker quiet(this);
            setCurrentIndex(FBox.ItemIndex());
        }
    });
    Apply(kAllKinds);
}

void TQtComboBox::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FBox, kinds);
    const QSignalBlocker quiet(this);
    if ((kinds & KindBit(TChangeKind::Items)) != 0) {
        clear();
        for (const std::string& item : FBox.Items()) addItem(ToQString(item));
    }
    if ((kinds & (KindBit(TChangeKind::Items) | KindBit(TChangeKind::ItemIndex))) != 0)
        setCurrentIndex(FBox.ItemIndex());
}

}  // namespace blinket
