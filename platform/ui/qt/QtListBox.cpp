/*
 * Fills a list widget from the model's items and passes row changes and key releases back to the
 * model. Apply carries model changes to the widget and holds FApplying meanwhile, so the row
 * signals it causes are not returned as clicks.
 */
#include "platform/ui/qt/QtListBox.h"

#include <QKeyEvent>

#include "platform/ui/FileListBox.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

namespace {

// The list's item height in the window definition.
constexpr int kItemHeight = 16;

}  // namespace

TQtListBox::TQtListBox(TQtRegistry& registry, TFileListBox& list, QWidget* parent)
    : QListWidget(parent), TQtBinding(registry, list, list), FList(list) {
    setObjectName(QString::fromStdString(list.Name()));
    setSelectionMode(QAbstractItemView::SingleSelection);
    setUniformItemSizes(true);
    connect(this, &QListWidget::currentRowChanged, this, [this](int row) {
        // Row -1 means no current row, as after clear(), and is no click.
        if (FApplying || !Attached() || row < 0) return;
        FList.ClickItem(row);
    });
    Apply(kAllKinds);
}

int TQtListBox::VirtualKey(int qtKey) {
    // Qt's codes for these keys equal their virtual-key codes: Key_A is 0x41 in both.
    if ((qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z) || (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)) return qtKey;
    switch (qtKey) {
        case Qt::Key_Backspace: return 0x08;
        case Qt::Key_Tab: return 0x09;
        case Qt::Key_Return:
        case Qt::Key_Enter: return 0x0D;
        case Qt::Key_Shift: return 0x10;
        case Qt::Key_Control: return 0x11;
        case Qt::Key_Alt: return 0x12;
        case Qt::Key_Escape: return 0x1B;
        case Qt::Key_Space: return 0x20;
        case Qt::Key_PageUp: return 0x21;
        case Qt::Key_PageDown: return 0x22;
        case Qt::Key_End: return 0x23;
        case Qt::Key_Home: return 0x24;
        case Qt::Key_Left: return 0x25;
        case Qt::Key_Up: return 0x26;
        case Qt::Key_Right: return 0x27;
        case Qt::Key_Down: return 0x28;
        case Qt::Key_Insert: return 0x2D;
        case Qt::Key_Delete: return 0x2E;
        default: return 0;
    }
}

void TQtListBox::ShowItems() {
    clear();
    for (const std::string& name : FList.Items()) {
        auto* item = new QListWidgetItem(ToQString(name), this);
        item->setSizeHint(QSize(0, kItemHeight));
    }
}

void TQtListBox::Apply(std::uint64_t kinds) {
    FApplying = true;
    ApplyControl(*this, FList, kinds);
    if ((kinds & KindBit(TChangeKind::Items)) != 0) ShowItems();
    // Rebuilding the items drops the current row, so an Items change must select again too.
    if ((kinds & (KindBit(TChangeKind::Items) | KindBit(TChangeKind::ItemIndex))) != 0) {
        const int index = FList.ItemIndex();
        // An index outside the list clears the selection: with 3 items, index 3 gives row -1.
        if (index < 0 || index >= count())
            setCurrentRow(-1);
        else
            setCurrentRow(index);
    }
    FApplying = false;
}

void TQtListBox::keyReleaseEvent(QKeyEvent* event) {
    QListWidget::keyReleaseEvent(event);
    // A held key produces repeated release events; only the final one is reported. Keys without a
    // mapping arrive as 0.
    if (Attached() && !event->isAutoRepeat()) FList.KeyUp(VirtualKey(event->key()));
}

}  // namespace blinket
