// TQtTray: a model tray icon (TTrayIcon) shown as a QSystemTrayIcon: visible
// while the model shows the icon and the desktop has a notification area, its
// hint as tooltip, its pop-up menu on right-click, its own icon or else the
// application's. A double-click goes to the model as DoubleClickGesture, a
// single click as ClickGesture (which restores nothing with the window's
// settings) - except on trays that never report a double-click (those spoken
// to over D-Bus, such as KDE Plasma's), where the single click is the only
// gesture and goes to the model as the double-click. Internal to the Qt front.
#pragma once

#include <QObject>
#include <functional>
#include <memory>

#include "platform/rtl/Stream.h"
#include "platform/ui/qt/QtBinding.h"

class QMenu;
class QSystemTrayIcon;

namespace blinket {

class TTrayIcon;
class TQtMenu;

class TQtTray : public QObject, public TQtBinding {
    Q_OBJECT

public:
    // available tells whether the desktop has a notification area now;
    // appIcon gives the application's icon bytes.
    TQtTray(TQtRegistry& registry, TTrayIcon& tray, std::function<bool()> available,
            std::function<const TBytes&()> appIcon);
    ~TQtTray() override;

    QSystemTrayIcon& Icon() const { return *FIcon; }
    // Null while the model has no pop-up menu.
    QMenu* Menu() const { return FMenu.get(); }
    TQtMenu* MenuItems() const { return FMenuItems.get(); }
    // The model shows the icon now (whether or not a notification area exists).
    bool ModelShown() const;
    // Shows the application's icon again (it changed) and re-checks visibility.
    void Refresh();

    // Whether the tray reports double-clicks; found out when made, settable by tests.
    bool DeliversDoubleClick;
    // Whether the desktop's tray is one that reports a click as activation only.
    static bool TrayWithoutDoubleClick();

    // Told after the icon was shown or hidden by the model.
    std::function<void()> OnShownChanged;

protected:
    void Apply(std::uint64_t kinds) override;
    void Detached() override;

private:
    void BuildMenu();

    TTrayIcon& FTray;
    std::function<bool()> FAvailable;
    std::function<const TBytes&()> FAppIcon;
    std::unique_ptr<QSystemTrayIcon> FIcon;
    std::unique_ptr<QMenu> FMenu;
    std::unique_ptr<TQtMenu> FMenuItems;
};

}  // namespace blinket
