// TQtLabel: a model label (TLabel) shown as a QLabel: plain text, line breaks
// kept, top-left aligned, wrapped at word boundaries when the label says so
// (then, docked, as high as the wrapped lines). Internal to the Qt front.
#pragma once

#include <QLabel>

#include "platform/ui/qt/QtBinding.h"

namespace blinket {

class TLabel;

class TQtLabel : public QLabel, public TQtBinding {
public:
    TQtLabel(TQtRegistry& registry, TLabel& label, QWidget* parent);

protected:
    void Apply(std::uint64_t kinds) override;

private:
    TLabel& FLabel;
};

}  // namespace blinket
