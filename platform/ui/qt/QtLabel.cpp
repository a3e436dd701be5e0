/*
 * Shows a label's caption as top-left aligned text, updating wrapping, shared control properties
 * and caption only for the kinds of change reported.
 */
#include "platform/ui/qt/QtLabel.h"

#include "platform/ui/Label.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtLabel::TQtLabel(TQtRegistry& registry, TLabel& label, QWidget* parent)
    : QLabel(parent), TQtBinding(registry, label, label), FLabel(label) {
    setObjectName(QString::fromStdString(label.Name()));
    // Qt's default format guesses, and could take a caption for markup.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    Apply(kAllKinds);
}

void TQtLabel::Apply(std::uint64_t kinds) {
    if ((kinds & KindBit(TChangeKind::Layout)) != 0) setWordWrap(FLabel.WordWrap());
    ApplyControl(*this, FLabel, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setText(ToQStringLines(FLabel.Caption()));
}

}  // namespace blinket
