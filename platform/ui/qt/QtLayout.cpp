#include "platform/ui/qt/QtLayout.h"

#include <QBoxLayout>
#include <QWidget>

#include "platform/ui/Control.h"

namespace blinket {

namespace {

QBoxLayout::Direction DirectionOf(TAlign align) {
    switch (align) {
        case TAlign::alLeft:
        case TAlign::alRight: return QBoxLayout::LeftToRight;
        default: return QBoxLayout::TopToBottom;
    }
}

// The widget, inside a box of its own when it keeps room around it.
void Insert(QBoxLayout& box, int index, QWidget& widget, const TControl& control, int stretch) {
    const TBorderSpacing& spacing = control.BorderSpacing();
    const QMargins margins(spacing.Around + spacing.Left, spacing.Around + spacing.Top, spacing.Around + spacing.Right,
                           spacing.Around + spacing.Bottom);
    if (margins.isNull()) {
        box.insertWidget(index, &widget, stretch);
        return;
    }
    auto* room = new QVBoxLayout;
    room->setContentsMargins(margins);
    room->setSpacing(0);
    room->addWidget(&widget);
    box.insertLayout(index, room, stretch);
}

}  // namespace

bool HasDocked(const TQtChildren& children) {
    for (const auto& [control, widget] : children)
        if (control->Align() != TAlign::alNone) return true;
    return false;
}

void LayOutDocked(QWidget& parent, const TQtChildren& children, QMargins margins) {
    if (!HasDocked(children)) return;
    auto* root = new QBoxLayout(QBoxLayout::TopToBottom);
    root->setContentsMargins(margins);
    root->setSpacing(0);
    // What the docked siblings so far left: a box and the place between its
    // front (top or left) and back (bottom or right) items.
    QBoxLayout* region = root;
    int front = 0;
    bool regionUsed = false;
    bool filled = false;
    // Tops and bottoms take their strips first, then lefts and rights, then
    // the client; each kind in creation order.
    TQtChildren docked;
    for (const TAlign kind : {TAlign::alTop, TAlign::alLeft, TAlign::alClient})
        for (const auto& child : children) {
            const TAlign align = child.first->Align();
            const bool across = align == TAlign::alTop || align == TAlign::alBottom;
            const bool upright = align == TAlign::alLeft || align == TAlign::alRight;
            if ((kind == TAlign::alTop && across) || (kind == TAlign::alLeft && upright) || align == kind)
                if (align != TAlign::alNone) docked.push_back(child);
        }
    for (const auto& [control, widget] : docked) {
        const TAlign align = control->Align();
        if (align == TAlign::alClient) {
            Insert(*region, front++, *widget, *control, 1);
            filled = true;
            continue;
        }
        if (DirectionOf(align) != region->direction()) {
            if (regionUsed) {
                auto* inner = new QBoxLayout(DirectionOf(align));
                inner->setSpacing(0);
                region->insertLayout(front, inner, 1);
                region = inner;
                front = 0;
            } else {
                region->setDirection(DirectionOf(align));
            }
        }
        regionUsed = true;
        const bool atFront = align == TAlign::alTop || align == TAlign::alLeft;
        Insert(*region, atFront ? front++ : front, *widget, *control, 0);
    }
    if (!filled) region->insertStretch(front, 1);
    parent.setLayout(root);
}

void ApplyDockedSize(QWidget& widget, const TControl& control) {
    const TAlign align = control.Align();
    if (align == TAlign::alNone) return;
    widget.setMinimumSize(0, 0);
    widget.setMaximumSize(QWIDGETSIZE_MAX, QWIDGETSIZE_MAX);
    const bool across = align == TAlign::alTop || align == TAlign::alBottom;
    const bool upright = align == TAlign::alLeft || align == TAlign::alRight;
    if (across && !control.AutoSize()) widget.setFixedHeight(control.Height());
    if (upright && !control.AutoSize()) widget.setFixedWidth(control.Width());
    QSizePolicy policy = widget.sizePolicy();
    // Sized to its contents, it may still grow (a wrapped text when narrower)
    // but never shrinks below them; the rest of the room goes to the stretch.
    if (across && control.AutoSize()) policy.setVerticalPolicy(QSizePolicy::Minimum);
    if (upright && control.AutoSize()) policy.setHorizontalPolicy(QSizePolicy::Minimum);
    if (align == TAlign::alClient) {
        policy.setHorizontalPolicy(QSizePolicy::Expanding);
        policy.setVerticalPolicy(QSizePolicy::Expanding);
    }
    widget.setSizePolicy(policy);
}

}  // namespace blinket
