/*
 * Shows a model button and sends presses back to it: clicked calls the model's Click, and caption
 * changes return through Apply, which marks the access key again.
 */
#include "platform/ui/qt/QtButton.h"

#include "platform/ui/Button.h"
#include "platform/ui/qt/QtAccessKeys.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtButton::TQtButton(TQtRegistry& registry, TButton& button, QWidget* parent)
    : QPushButton(parent), TQtBinding(registry, button, button), FButton(button) {
    setObjectName(QString::fromStdString(button.Name()));
    // Otherwise Qt would make a focused button in a dialog the default one, whatever the model
    // says.
    setAutoDefault(false);
    // Drawn as the default; the window's Enter presses it (a main window has no dialog's own).
    setDefault(button.Default);
    connect(this, &QPushButton::clicked, this, [this] {
        if (Attached()) FButton.Click();
    });
    Apply(kAllKinds);
}

void TQtButton::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FButton, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setText(WithAccessKey(FButton.Caption(), FAccessKey));
}

const std::string& TQtButton::Caption() const { return FButton.Caption(); }

bool TQtButton::IsDefault() const { return Attached() && FButton.Default; }

void TQtButton::SetAccessKey(int position) {
    // Kept for Apply, which rebuilds the marked text on a caption change.
    FAccessKey = position;
    setText(WithAccessKey(FButton.Caption(), FAccessKey));
}

}  // namespace blinket
