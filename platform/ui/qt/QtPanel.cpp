#include "platform/ui/qt/QtPanel.h"

#include "platform/ui/Panel.h"

namespace blinket {

TQtPanel::TQtPanel(TQtRegistry& registry, TPanel& panel, QWidget* parent)
    : QWidget(parent), TQtBinding(registry, panel, panel), FPanel(panel) {
    setObjectName(QString::fromStdString(panel.Name()));
    Apply(kAllKinds);
}

void TQtPanel::Apply(std::uint64_t kinds) { ApplyControl(*this, FPanel, kinds); }

}  // namespace blinket
