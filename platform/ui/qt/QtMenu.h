// TQtMenu: the sub-items of one model menu item (the root of a TMainMenu or
// TPopupMenu, or an entry that opens a sub-menu) shown as the actions of a
// QMenuBar or QMenu, one TQtMenuItem each, rebuilt when the model's list of
// sub-items changes. Internal to the Qt front.
#pragma once

#include <memory>
#include <vector>

#include "platform/ui/qt/QtBinding.h"

class QWidget;

namespace blinket {

class TMenuItem;
class TQtMenuItem;

class TQtMenu : public TQtBinding {
public:
    // container is a QMenuBar or a QMenu; it must outlive this object.
    TQtMenu(TQtRegistry& registry, TMenuItem& root, QWidget& container);
    ~TQtMenu() override;

    QWidget& Container() const { return FContainer; }
    const std::vector<std::unique_ptr<TQtMenuItem>>& Entries() const { return FEntries; }

protected:
    void Apply(std::uint64_t kinds) override;

private:
    void Rebuild();
    void AssignAccessKeys();

    TMenuItem& FRoot;
    QWidget& FContainer;
    std::vector<std::unique_ptr<TQtMenuItem>> FEntries;
};

}  // namespace blinket
