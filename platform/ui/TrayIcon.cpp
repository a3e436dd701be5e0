/*
 * Keeps the state of the tray icon and moves the application into the tray and back. State changes
 * pass through StateChanged, which tells subscribers first and then the application's front.
 * FInTray records whether the application is hidden to the tray. TakeMinimize leads to HideToTray,
 * and the click gestures lead to RestoreFromTray, which undoes it.
 */
#include "platform/ui/TrayIcon.h"

#include "platform/ui/Application.h"
#include "platform/ui/Menus.h"

namespace blinket {

TTrayIcon::TTrayIcon(TComponent* owner) : TComponent(owner) {}

TTrayIcon::~TTrayIcon() {
    // Withdraws the registration made by SetActive, so the application is not left with a pointer
    // to a destroyed icon.
    if (Application != nullptr) Application->RemoveMinimizeWatcher(this);
}

void TTrayIcon::StateChanged(TChangeKind kind) {
    Notify(kind);
    if (Application != nullptr)
        if (TUIFront* front = Application->Front()) front->TrayStateChanged(*this);
}

void TTrayIcon::SetActive(bool value) {
    if (value == FActive) return;
    FActive = value;
    if (Application != nullptr) {
        if (FActive)
            Application->AddMinimizeWatcher(this);
        else
            Application->RemoveMinimizeWatcher(this);
    }
    StateChanged(TChangeKind::Active);
}

void TTrayIcon::SetHint(std::string value) {
    if (value == FHint) return;
    FHint = std::move(value);
    StateChanged(TChangeKind::Hint);
}

void TTrayIcon::SetVisibility(TTrayVisibility value) {
    if (value == FVisibility) return;
    FVisibility = value;
    StateChanged(TChangeKind::Visibility);
}

void TTrayIcon::SetPopupMenu(TPopupMenu* menu) {
    if (menu == FPopupMenu) return;
    FPopupMenu = menu;
    StateChanged(TChangeKind::Items);
}

void TTrayIcon::SetIcon(TBytes value) {
    // There is no comparison with the old bytes, so setting the same icon again is announced
    // again.
    FIcon = std::move(value);
    StateChanged(TChangeKind::Icon);
}

bool TTrayIcon::IconShown() const {
    if (!FActive) return false;
    // Without tvAutoHideIcon an active icon is shown all the time; with it, only while FInTray is
    // set.
    return (FVisibility & tvAutoHideIcon) == 0 || FInTray;
}

void TTrayIcon::HideToTray() {
    if (Application != nullptr) {
        if (!Application->Minimized()) Application->Minimize();
        Application->SetTaskbarButton(false);
    }
    SetVisibility(FVisibility & ~static_cast<TTrayVisibility>(tvVisibleTaskBar));
    // FInTray guards the announcement, so a repeated call sends no second IconShown; an inactive
    // icon changes state silently.
    if (!FInTray) {
        FInTray = true;
        if (FActive) StateChanged(TChangeKind::IconShown);
    }
}

void TTrayIcon::RestoreFromTray() {
    SetVisibility(FVisibility | tvVisibleTaskBar);
    if (Application != nullptr) {
        Application->SetTaskbarButton(true);
        if (Application->Minimized()) Application->Restore();
    }
    if (FInTray) {
        FInTray = false;
        if (FActive) StateChanged(TChangeKind::IconShown);
    }
}

void TTrayIcon::DoubleClickGesture() {
    GuardedCall(this, [this] {
        // Needs both the flag and a minimised application, so the gesture does nothing while the
        // application is open.
        if ((FVisibility & tvRestoreDbClick) != 0 && Application != nullptr && Application->Minimized())
            RestoreFromTray();
    });
}

void TTrayIcon::ClickGesture() {
    GuardedCall(this, [this] {
        if ((FVisibility & tvRestoreClick) != 0 && Application != nullptr && Application->Minimized())
            RestoreFromTray();
    });
}

bool TTrayIcon::TakeMinimize() {
    // False leaves the minimise gesture to the caller, with nothing changed here.
    if (!FActive || (FVisibility & tvAutoHide) == 0) return false;
    HideToTray();
    return true;
}

}  // namespace blinket
