/*
 * Mirrors a model button's caption and control state onto a push button through Apply, and passes
 * clicks back only while the model object is attached.
 */
#include "platform/ui/qt/QtButton.h"

#include "platform/ui/Button.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtButton::TQtButton(TQtRegistry& registry, TButton& button, QWidget* parent)
    : QPushButton(parent), TQtBinding(registry, button, button), FButton(button) {
    setObjectName(QString::fromStdString(button.Name()));
    setAutoDefault(false);
    connect(this, &QPushButton::clicked, this, [this] {
        if (Attached()) FButton.Click();
    });
    // Nothing has been gathered for a new button, so all kinds are applied.
    Apply(kAllKinds);
}

void TQtButton::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FButton, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setText(ToMenuText(FButton.Caption()));
}

}  // namespace blinket
