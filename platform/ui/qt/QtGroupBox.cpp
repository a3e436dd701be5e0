#include "platform/ui/qt/QtGroupBox.h"

#include <QFontMetrics>
#include <QPainter>

#include "platform/ui/GroupBox.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtGroupBox::TQtGroupBox(TQtRegistry& registry, TGroupBox& box, QWidget* parent)
    : QGroupBox(parent), TQtBinding(registry, box, box), FBox(box) {
    setObjectName(QString::fromStdString(box.Name()));
    Apply(kAllKinds);
}

void TQtGroupBox::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FBox, kinds);
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) setTitle(ToQString(FBox.Caption()));
}

void TQtGroupBox::paintEvent(QPaintEvent* /*event*/) {
    // An etched frame with the caption on its top line, so that the held
    // controls (placed from the box's top) sit where the window definition
    // puts them, whatever the style would do with the title.
    QPainter painter(this);
    const QFontMetrics metrics(font());
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -1, -1);
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame.adjusted(0, 0, -1, -1));
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.adjusted(1, 1, 0, 0));
    const QString text = title();
    if (text.isEmpty()) return;
    const QRect caption(6, 0, metrics.horizontalAdvance(text) + 4, metrics.height());
    painter.fillRect(caption, palette().color(QPalette::Window));
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(caption, Qt::AlignCenter, text);
}

}  // namespace blinket
