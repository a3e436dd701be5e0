/*
 * Mirrors a model tray icon in a QSystemTrayIcon. Model changes arrive in Apply, which updates the
 * tooltip, picture, menu or visibility according to the kinds given; clicks travel the other way,
 * from Qt's activated signal to the model's gestures. The pop-up menu is rebuilt as a whole when
 * its items change. Visibility combines the model's wish with the desktop's ability, and
 * OnShownChanged is told after it was applied.
 */
#include "platform/ui/qt/QtTray.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QFileInfo>
#include <QMenu>
#include <QSystemTrayIcon>

#include "platform/ui/Menus.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/qt/QtIcon.h"
#include "platform/ui/qt/QtMenu.h"
#include "platform/ui/qt/QtText.h"

namespace blinket {

TQtTray::TQtTray(TQtRegistry& registry, TTrayIcon& tray, std::function<bool()> available,
                 std::function<const TBytes&()> appIcon)
    : TQtBinding(registry, tray, tray), FTray(tray), FAvailable(std::move(available)),
      FAppIcon(std::move(appIcon)), FIcon(std::make_unique<QSystemTrayIcon>()) {
    // Settled once here; the click handler below reads the member on each click, so a later change
    // to it takes effect.
    DeliversDoubleClick = !TrayWithoutDoubleClick();
    setObjectName(QString::fromStdString(tray.Name()));
    connect(FIcon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        // The model object may be gone while the Qt icon still exists, so FTray is not touched
        // once detached.
        if (!Attached()) return;
        if (reason == QSystemTrayIcon::DoubleClick || (reason == QSystemTrayIcon::Trigger && !DeliversDoubleClick))
            FTray.DoubleClickGesture();
        else if (reason == QSystemTrayIcon::Trigger)
            FTray.ClickGesture();
    });
    // OnShownChanged is still unset at this point, so the first state is applied without telling
    // anyone; an owner has to ask ModelShown for it.
    Apply(kAllKinds);
}

TQtTray::~TQtTray() {
    FIcon->hide();
    // The members are destroyed in reverse order, FMenu before FIcon, so the icon lets go of the
    // menu here and does not keep a pointer to a freed one.
    FIcon->setContextMenu(nullptr);
    FMenuItems.reset();
}

bool TQtTray::TrayWithoutDoubleClick() {
    // Qt speaks to the tray over D-Bus (StatusNotifierItem) when a host has
    // registered with the watcher; such hosts report clicks as activation only.
    // Without a session bus there is nothing to ask (and nothing to start).
    if (qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS") &&
        !QFileInfo::exists(qEnvironmentVariable("XDG_RUNTIME_DIR") + "/bus"))
        return false;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || bus.interface() == nullptr) return false;
    const QString watcher = "org.kde.StatusNotifierWatcher";
    if (!bus.interface()->isServiceRegistered(watcher).value()) return false;
    QDBusInterface proxy(watcher, "/StatusNotifierWatcher", watcher, bus);
    // A registered watcher alone is not enough, since it can run with no host. A property that
    // cannot be read gives an invalid QVariant, which converts to false.
    return proxy.property("IsStatusNotifierHostRegistered").toBool();
}

bool TQtTray::ModelShown() const { return Attached() && FTray.IconShown(); }

void TQtTray::BuildMenu() {
    // Taken down from the outside in: the icon drops the menu, then the binding that refers to the
    // QMenu goes, then the QMenu itself. With no pop-up in the model, all three stay empty.
    FIcon->setContextMenu(nullptr);
    FMenuItems.reset();
    FMenu.reset();
    TPopupMenu* popup = FTray.PopupMenu();
    if (popup == nullptr) return;
    FMenu = std::make_unique<QMenu>();
    FMenu->setObjectName(QString::fromStdString(popup->Name()));
    FMenuItems = std::make_unique<TQtMenu>(Registry(), *popup->Items(), *FMenu);
    FIcon->setContextMenu(FMenu.get());
}

void TQtTray::Refresh() {
    if (!Attached()) return;
    // The Icon kind asks FAppIcon again if the model has no icon of its own, and IconShown asks
    // FAvailable again.
    Apply(KindBit(TChangeKind::Icon) | KindBit(TChangeKind::IconShown));
}

void TQtTray::Apply(std::uint64_t kinds) {
    if ((kinds & KindBit(TChangeKind::Hint)) != 0) FIcon->setToolTip(ToQString(FTray.Hint()));
    if ((kinds & KindBit(TChangeKind::Icon)) != 0)
        FIcon->setIcon(IconFromBytes(FTray.Icon().empty() ? FAppIcon() : FTray.Icon()));
    if ((kinds & KindBit(TChangeKind::Items)) != 0) BuildMenu();
    constexpr std::uint64_t shownKinds =
        KindBit(TChangeKind::Active) | KindBit(TChangeKind::IconShown) | KindBit(TChangeKind::Visibility);
    if ((kinds & shownKinds) != 0) {
        const bool shown = FTray.IconShown();
        // If the model shows the icon but there is no notification area, the Qt icon stays hidden
        // while ModelShown still answers true. FAvailable is not asked when the model hides the
        // icon.
        FIcon->setVisible(shown && FAvailable());
        if (OnShownChanged) OnShownChanged();
    }
}

// Works without FTray, because detaching also happens when the model object is being destroyed.
void TQtTray::Detached() {
    FIcon->hide();
    if (OnShownChanged) OnShownChanged();
}

}  // namespace blinket
