// TQtCheckBox: a model check box (TCheckBox) shown as a QCheckBox; the user's
// tick goes to the model's Click, the model's state is shown. Internal to the
// Qt front.
#pragma once

#include <QCheckBox>
#include <string>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TCheckBox;

class TQtCheckBox : public QCheckBox, public TQtBinding {
public:
    TQtCheckBox(TQtRegistry& registry, TCheckBox& box, QWidget* parent);

    const std::string& Caption() const;
    // The byte of the caption that is its access key (-1: none), chosen by the window.
    void SetAccessKey(int position);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TCheckBox& FBox;
    int FAccessKey = -1;
};

}  // namespace blinket
