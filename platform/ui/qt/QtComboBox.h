// TQtComboBox: a model combo box (TComboBox) shown as a QComboBox; the user's
// pick goes to the model's Pick, the model's items and choice are shown.
// Internal to the Qt front.
#pragma once

#include <QComboBox>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TComboBox;

class TQtComboBox : public QComboBox, public TQtBinding {
public:
    TQtComboBox(TQtRegistry& registry, TComboBox& box, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TComboBox& FBox;
};

}  // namespace blinket
