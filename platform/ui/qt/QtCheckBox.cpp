/*
 * Shows a model check box whose tick follows the model: a user's click goes to Click, then the
 * widget takes whatever Checked() says. Other model changes arrive through Apply.
 */
#include "platform/ui/qt/QtCheckBox.h"

#include "platform/ui/CheckBox.h"
#include "platform/ui/qt/QtAccessKeys.h"

namespace blinket {

TQtCheckBox::TQtCheckBox(TQtRegistry& registry, TCheckBox& box, QWidget* parent)
    : QCheckBox(parent), TQtBinding(registry, box, box), FBox(box) {
    setObjectName(QString::fromStdString(box.Name()));
    connect(this, &QCheckBox::clicked, this, [this] {
        // The model decides the state (a disabled or refusing box stays as it was).
        if (Attached()) FBox.Click();
        // Qt has already flipped the tick when clicked fires, so a refused click must be set back.
        // Attached is asked again because Click may have ended the model object.
        if (Attached()) setChecked(FBox.Checked());
    });
    Apply(kAllKinds);
}

void TQtCheckBox::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FBox, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setText(WithAccessKey(FBox.Caption(), FAccessKey));
    if ((kinds & KindBit(TChangeKind::Checked)) != 0) setChecked(FBox.Checked());
}

const std::string& TQtCheckBox::Caption() const { return FBox.Caption(); }

void TQtCheckBox::SetAccessKey(int position) {
    FAccessKey = position;
    setText(WithAccessKey(FBox.Caption(), FAccessKey));
}

}  // namespace blinket
