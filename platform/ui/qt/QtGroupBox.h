// TQtGroupBox: a model group box (TGroupBox) shown as a QGroupBox; the
// controls it holds are placed inside it by the window. Its font colour
// colours the caption and every held control that has no colour of its own.
// Internal to the Qt front.
#pragma once

#include <QGroupBox>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TGroupBox;

class TQtGroupBox : public QGroupBox, public TQtBinding {
public:
    TQtGroupBox(TQtRegistry& registry, TGroupBox& box, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;
    void paintEvent(QPaintEvent* event) override;

private:
    TGroupBox& FBox;
};

}  // namespace blinket
