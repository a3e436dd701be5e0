#include "platform/ui/qt/QtMenuItem.h"

#include <QAction>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>

#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtAccessKeys.h"
#include "platform/ui/qt/QtMenu.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtMenuItem::TQtMenuItem(TQtRegistry& registry, TMenuItem& item, QWidget& parent)
    : TQtBinding(registry, item, item), FItem(item), FParent(parent), FAction(new QAction(&parent)) {
    FAction->setObjectName(QString::fromStdString(item.Name()));
    FAction->setShortcutContext(Qt::WidgetShortcut);
    FAction->setIconVisibleInMenu(false);
    QObject::connect(FAction, &QAction::triggered, FAction, [this] {
        if (!Attached()) return;
        // The click may rebuild the menu this entry belongs to.
        const QPointer<QAction> alive(FAction);
        FItem.Click();
        // Qt flips a checkable action by itself; show what the model decided.
        if (alive && Attached()) Apply(KindBit(TChangeKind::Checked));
    });
    Apply(kAllKinds);
}

TQtMenuItem::~TQtMenuItem() {
    FSubItems.reset();
    delete FSubMenu;
    delete FAction;
}

void TQtMenuItem::BuildSubMenu() {
    // A sub-menu that stays rebuilds its own entries (TQtMenu).
    if ((FItem.Count() > 0) == (FSubMenu != nullptr)) return;
    FSubItems.reset();
    if (FSubMenu != nullptr) {
        FAction->setMenu(nullptr);
        delete FSubMenu;
        FSubMenu = nullptr;
    }
    if (FItem.Count() == 0) return;
    FSubMenu = new QMenu(&FParent);
    FSubMenu->setObjectName(QString::fromStdString(FItem.Name()));
    FSubItems = std::make_unique<TQtMenu>(Registry(), FItem, *FSubMenu);
    FAction->setMenu(FSubMenu);
}

const std::string& TQtMenuItem::Caption() const { return FItem.Caption(); }

void TQtMenuItem::SetAccessKey(int position) {
    FAccessKey = position;
    ShowCaption();
}

void TQtMenuItem::ShowCaption() {
    FAction->setSeparator(FItem.IsLine());
    // Some styles draw a separator's text beside its line: a line has none.
    FAction->setText(FItem.IsLine() ? QString() : WithAccessKey(FItem.Caption(), FAccessKey));
    if (FSubMenu != nullptr) FSubMenu->setTitle(FAction->text());
    // A short cut works wherever the window has the focus, not only in the open menu.
    FAction->setShortcut(QKeySequence(QString::fromStdString(FItem.ShortCut())));
    FAction->setShortcutContext(FItem.ShortCut().empty() ? Qt::WidgetShortcut : Qt::WindowShortcut);
}

void TQtMenuItem::Apply(std::uint64_t kinds) {
    if ((kinds & KindBit(TChangeKind::Caption)) != 0) {
        ShowCaption();
        if (OnCaptionChanged) OnCaptionChanged();
    }
    if ((kinds & KindBit(TChangeKind::Checked)) != 0) {
        // Only a checked entry is checkable, so an unchecked one shows no box.
        FAction->setCheckable(FItem.Checked());
        FAction->setChecked(FItem.Checked());
    }
    if ((kinds & KindBit(TChangeKind::Enabled)) != 0) FAction->setEnabled(FItem.Enabled());
    if ((kinds & KindBit(TChangeKind::Items)) != 0) BuildSubMenu();
}

}  // namespace blinket
