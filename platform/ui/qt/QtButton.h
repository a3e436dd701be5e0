// TQtButton: a model button (TButton) shown as a QPushButton; a press goes to
// the model's Click. Internal to the Qt front.
#pragma once

#include <QPushButton>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TButton;

class TQtButton : public QPushButton, public TQtBinding {
public:
    TQtButton(TQtRegistry& registry, TButton& button, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TButton& FButton;
};

}  // namespace blinket
