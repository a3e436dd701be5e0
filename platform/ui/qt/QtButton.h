// TQtButton: a model button (TButton) shown as a QPushButton; a press goes to
// the model's Click. Internal to the Qt front.
#pragma once

#include <QPushButton>
#include <string>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TButton;

class TQtButton : public QPushButton, public TQtBinding {
public:
    TQtButton(TQtRegistry& registry, TButton& button, QWidget* parent);

    const std::string& Caption() const;
    // Whether Enter in its window presses it.
    bool IsDefault() const;
    // The byte of the caption that is its access key (-1: none), chosen by the window.
    void SetAccessKey(int position);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TButton& FButton;
    int FAccessKey = -1;
};

}  // namespace blinket
