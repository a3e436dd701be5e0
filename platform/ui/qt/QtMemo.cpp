/*
 * Shows the model's lines and scroll position in a plain text edit. Read-only and word wrap are
 * taken once, at construction; Apply handles the rest.
 */
#include "platform/ui/qt/QtMemo.h"

#include <QScrollBar>

#include "platform/ui/Memo.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtMemo::TQtMemo(TQtRegistry& registry, TMemo& memo, QWidget* parent)
    : QPlainTextEdit(parent), TQtBinding(registry, memo, memo), FMemo(memo) {
    setObjectName(QString::fromStdString(memo.Name()));
    setReadOnly(memo.ReadOnly);
    setUndoRedoEnabled(false);
    if (!memo.WordWrap) {
        setLineWrapMode(QPlainTextEdit::NoWrap);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
        // The hidden bar still does the scrolling, as Apply sets its value.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setFrameShape(QFrame::NoFrame);
    }
    Apply(kAllKinds);
}

void TQtMemo::Apply(std::uint64_t kinds) {
    ApplyControl(*this, FMemo, kinds);
    // Both kinds run the same steps, because new text resets the scroll position and the top line
    // must be set again after it.
    if ((kinds & (KindBit(TChangeKind::Lines) | KindBit(TChangeKind::TopLine))) != 0) {
        QStringList lines;
        lines.reserve(FMemo.Lines().Count());
        for (int i = 0; i < FMemo.Lines().Count(); ++i) lines.append(ToQString(FMemo.Lines()[i]));
        // The grid raises a detail refresh on every repaint: skip unchanged text.
        QString text = lines.join(QLatin1Char('\n'));
        // FShown holds the text last set, so a TopLine change alone leaves the document untouched.
        if (text != FShown) {
            FShown = std::move(text);
            setPlainText(FShown);
        }
        // The text area scrolls by lines.
        verticalScrollBar()->setValue(FMemo.TopLine());
    }
}

}  // namespace blinket
