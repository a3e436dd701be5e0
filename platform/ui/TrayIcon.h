// TTrayIcon: the notification-area icon of the model: Active (registered with
// the notification area), Hint, Visibility flags, PopupMenu, its own icon
// (empty: the application's), whether the icon is shown now, and hiding the
// application to the tray and restoring it. While Active with tvAutoHide it
// takes the user's minimise gesture (TApplication::MinimizeGesture) to the
// tray; with tvAutoHideIcon the icon is shown only while hidden to the tray.
// UI thread only.
#pragma once

#include <string>

#include "platform/rtl/Component.h"
#include "platform/rtl/Stream.h"
#include "platform/ui/Observable.h"

namespace blinket {

class TPopupMenu;

class TTrayIcon : public TComponent, public TObservable {
public:
    explicit TTrayIcon(TComponent* owner);
    ~TTrayIcon() override;

    bool Active() const { return FActive; }
    void SetActive(bool value);
    const std::string& Hint() const { return FHint; }
    void SetHint(std::string value);
    TTrayVisibility Visibility() const { return FVisibility; }
    void SetVisibility(TTrayVisibility value);
    TPopupMenu* PopupMenu() const { return FPopupMenu; }
    void SetPopupMenu(TPopupMenu* menu);
    const TBytes& Icon() const { return FIcon; }
    void SetIcon(TBytes value);

    // Whether the icon is in the notification area now.
    bool IconShown() const;

    // Minimises the application when it is not, hides its taskbar button, takes
    // tvVisibleTaskBar out of Visibility and, when Active, shows the icon.
    void HideToTray();
    // Puts tvVisibleTaskBar back, shows the taskbar button, restores a
    // minimised application (showing the main form) and removes the icon.
    void RestoreFromTray();

    // Gestures forwarded by a front; errors go to the application's handler.
    // Double-click: RestoreFromTray while minimised with tvRestoreDbClick.
    void DoubleClickGesture();
    // Single click: RestoreFromTray while minimised with tvRestoreClick.
    void ClickGesture();
    // Called by TApplication::MinimizeGesture; true when the tray took it.
    bool TakeMinimize();

private:
    void StateChanged(TChangeKind kind);

    bool FActive = false;
    std::string FHint;
    TTrayVisibility FVisibility = tvVisibleTaskBar | tvVisibleTaskList;
    TPopupMenu* FPopupMenu = nullptr;
    TBytes FIcon;
    bool FInTray = false;
};

}  // namespace blinket
