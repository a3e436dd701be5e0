// TQtEdit: a model one-line text box (TEdit) shown as a QLineEdit; what the
// user types goes to the model's TypeText, Enter to its EditingDone when the
// model takes it (else on to the window's default button). Internal to the Qt front.
#pragma once

#include <QLineEdit>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TEdit;

class TQtEdit : public QLineEdit, public TQtBinding {
public:
    TQtEdit(TQtRegistry& registry, TEdit& edit, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    TEdit& FEdit;
};

}  // namespace blinket
