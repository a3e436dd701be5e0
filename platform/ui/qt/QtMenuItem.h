// TQtMenuItem: one model menu entry (TMenuItem) shown as a QAction: caption
// (no mnemonic, no shortcut), separator line for "-", check mark, enabled
// state, and a QMenu with the entry's sub-items when it has any. Choosing it
// sends Click to the model, then shows the model's state again (the model, not
// Qt, decides the check mark). Internal to the Qt front.
#pragma once

#include <functional>
#include <memory>
#include <string>

#include "platform/ui/qt/QtBinding.h"

class QAction;
class QMenu;
class QWidget;

namespace blinket {

class TMenuItem;
class TQtMenu;

class TQtMenuItem : public TQtBinding {
public:
    // parent owns the action and the sub-menu on Qt's side.
    TQtMenuItem(TQtRegistry& registry, TMenuItem& item, QWidget& parent);
    ~TQtMenuItem() override;

    QAction* Action() const { return FAction; }
    // Null unless the entry has sub-items.
    QMenu* SubMenu() const { return FSubMenu; }
    TQtMenu* SubItems() const { return FSubItems.get(); }
    const std::string& Caption() const;
    // The byte of the caption that is its access key (-1: none), chosen by the menu.
    void SetAccessKey(int position);
    // Told when the caption changed, so the menu can choose the keys again.
    std::function<void()> OnCaptionChanged;

protected:
    void Apply(std::uint64_t kinds) override;

private:
    void BuildSubMenu();

    void ShowCaption();

    TMenuItem& FItem;
    int FAccessKey = -1;
    QWidget& FParent;
    QAction* FAction;
    QMenu* FSubMenu = nullptr;
    std::unique_ptr<TQtMenu> FSubItems;
};

}  // namespace blinket
