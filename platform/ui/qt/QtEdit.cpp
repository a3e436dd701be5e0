/*
 * Keeps a line edit and its model's text in step both ways: typing goes to TypeText, and model
 * changes come back through Apply, which skips text already shown.
 */
#include "platform/ui/qt/QtEdit.h"

#include <QKeyEvent>

#include "platform/ui/Edit.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtEdit::TQtEdit(TQtRegistry& registry, TEdit& edit, QWidget* parent)
    : QLineEdit(parent), TQtBinding(registry, edit, edit), FEdit(edit) {
    setObjectName(QString::fromStdString(edit.Name()));
    // textEdited fires for the user's edits only, so the setText in Apply does not come back as
    // typing.
    connect(this, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (Attached()) FEdit.TypeText(text.toStdString());
    });
    Apply(kAllKinds);
}

void TQtEdit::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FEdit, kinds);
    // The model's own change only: re-setting what was just typed would move the cursor.
    if ((kinds & KindBit(TChangeKind::Caption)) != 0)
        if (const QString text = ToQString(FEdit.Text()); text != this->text()) setText(text);
}

void TQtEdit::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Without an OnEditingDone handler Enter goes on to QLineEdit; with one, accepting the event
    // keeps it from the parent window.
    if (enter && Attached() && FEdit.OnEditingDone) {
        event->accept();
        FEdit.EditingDone();
        return;
    }
    QLineEdit::keyPressEvent(event);
}

}  // namespace blinket
