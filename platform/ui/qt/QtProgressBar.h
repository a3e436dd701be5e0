// TQtProgressBar: a model progress bar (TProgressBar) shown as a QProgressBar
// (a range of 0..0 is Qt's moving bar too). Internal to the Qt front.
#pragma once

#include <QProgressBar>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TProgressBar;

class TQtProgressBar : public QProgressBar, public TQtBinding {
public:
    TQtProgressBar(TQtRegistry& registry, TProgressBar& bar, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TProgressBar& FBar;
};

}  // namespace blinket
