/*
 * Mirrors one level of a model menu as actions in a Qt container, replacing all entries whenever
 * the list of sub-items changes. Access keys are chosen for the whole level at once, so one
 * changed caption has them all chosen again.
 */
#include "platform/ui/qt/QtMenu.h"

#include <QWidget>

#include "platform/ui/Menus.h"
#include "platform/ui/qt/QtAccessKeys.h"
#include "platform/ui/qt/QtMenuItem.h"

namespace blinket {

TQtMenu::TQtMenu(TQtRegistry& registry, TMenuItem& root, QWidget& container)
    : TQtBinding(registry, root, root), FRoot(root), FContainer(container) {
    Rebuild();
}

TQtMenu::~TQtMenu() = default;

void TQtMenu::Rebuild() {
    FEntries.clear();
    for (TMenuItem* item : FRoot.ItemList()) {
        auto entry = std::make_unique<TQtMenuItem>(Registry(), *item, FContainer);
        // Set only after the entry's constructor has applied its caption, so building causes no
        // callbacks; Rebuild assigns the keys once at the end.
        entry->OnCaptionChanged = [this] { AssignAccessKeys(); };
        FContainer.addAction(entry->Action());
        FEntries.push_back(std::move(entry));
    }
    AssignAccessKeys();
}

void TQtMenu::AssignAccessKeys() {
    std::vector<std::string> captions;
    for (const auto& entry : FEntries) captions.push_back(entry->Caption());
    const std::vector<int> keys = AccessKeyPositions(captions);
    for (std::size_t i = 0; i < FEntries.size(); ++i) FEntries[i]->SetAccessKey(keys[i]);
}

void TQtMenu::Apply(std::uint64_t kinds) {
    if ((kinds & KindBit(TChangeKind::Items)) != 0) Rebuild();
}

}  // namespace blinket
