// TQtPanel: a model panel (TPanel) shown as a plain QWidget; the controls it
// holds are placed or laid out inside it by the window. Internal to the Qt front.
#pragma once

#include <QWidget>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TPanel;

class TQtPanel : public QWidget, public TQtBinding {
public:
    TQtPanel(TQtRegistry& registry, TPanel& panel, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TPanel& FPanel;
};

}  // namespace blinket
