/*
 * Turns ICO bytes into a QIcon by decoding the images they hold, and falls back to a picture
 * painted with QPainter when no image results.
 */
#include "platform/ui/qt/QtIcon.h"

#include <algorithm>

#include <QBuffer>
#include <QImage>
#include <QImageReader>
#include <QPainter>
#include <QPixmap>

namespace blinket {

namespace {

// The shapes scale with size. At 32 the margin is 2, the frame 28 by 28, the eye 20 by 8 (inset by
// 4 and 10) and the pupil 6.4 across.
QPixmap DrawnIcon(int size) {
    QPixmap pixmap(size, size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    const qreal margin = size / 16.0;
    const QRectF frame(margin, margin, size - 2 * margin, size - 2 * margin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(QColor(0x1E, 0x4F, 0xC8));
    painter.drawRoundedRect(frame, size / 6.0, size / 6.0);
    // A blinking eye: an almond with a dark pupil.
    painter.setBrush(Qt::white);
    const QRectF eye = frame.adjusted(size / 8.0, size / 3.2, -size / 8.0, -size / 3.2);
    painter.drawEllipse(eye);
    painter.setBrush(QColor(0x10, 0x10, 0x30));
    const qreal pupil = eye.height() * 0.8;
    painter.drawEllipse(QRectF(eye.center().x() - pupil / 2, eye.center().y() - pupil / 2, pupil, pupil));
    return pixmap;
}

}  // namespace

QIcon IconFromBytes(const TBytes& ico) {
    QIcon icon;
    if (!ico.empty()) {
        QByteArray data(reinterpret_cast<const char*>(ico.data()), static_cast<qsizetype>(ico.size()));
        QBuffer buffer(&data);
        QImageReader reader(&buffer, "ICO");
        // An ICO file may hold several sizes: take each one.
        const int count = std::max(1, reader.imageCount());
        for (int i = 0; i < count; ++i) {
            const QImage image = reader.read();
            if (!image.isNull()) icon.addPixmap(QPixmap::fromImage(image));
            if (!reader.jumpToNextImage()) break;
        }
    }
    // Reached with empty input and also when every read failed; one good image is enough to skip
    // the drawing.
    if (icon.isNull())
        for (int size : {16, 32, 48}) icon.addPixmap(DrawnIcon(size));
    return icon;
}

}  // namespace blinket
