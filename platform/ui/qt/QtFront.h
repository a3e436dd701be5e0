// TQtFront: the Qt 6 Widgets front of the toolkit model. It owns the Qt
// application object (or uses the one that exists), builds a window for each
// form and a notification-area icon for each tray icon the form holds, shows
// message boxes, renders the display state (shown, minimised, in the tray,
// hidden) and forwards the user's gestures to the model. The model's loop
// (TApplication::Run) calls WaitForEvents, which runs Qt's event loop until
// something happened; the UI-thread queue and the signal self-pipe are
// watched by socket notifiers and drained from inside Qt's loop, also while a
// modal box is up. Create it on the UI thread before the first form; it may be
// destroyed before or after the TApplication. UI thread only.
#pragma once

#include <QFileDialog>
#include <QMessageBox>
#include <QPointer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "platform/rtl/Stream.h"
#include "platform/ui/Front.h"

class QApplication;
class QSocketNotifier;

namespace blinket {

class TComponent;
class TQtMainWindow;
class TQtRegistry;
class TQtTray;

class TQtFront : public TUIFront {
public:
    // argc and argv must outlive the front (Qt keeps them).
    TQtFront(int& argc, char** argv);
    ~TQtFront() override;

    void WaitForEvents(TApplication& app) override;
    TModalResult ShowMessageBox(const TMessageBox& box) override;
    std::string ChooseFile(const TOpenDialog& dialog) override;
    std::string ToolkitName() const override;
    void FormCreated(TForm& form) override;
    void WindowStateChanged(TApplication& app) override;
    void BringToFront(TApplication& app) override;
    void TrayStateChanged(TTrayIcon& tray) override;

    // The window of a form; null when it has none.
    TQtMainWindow* Window(const TForm& form) const;
    // The Qt side of a tray icon; null when it has none.
    TQtTray* Tray(const TTrayIcon& tray) const;

    // Whether the desktop has a notification area; a test may decide instead.
    bool TrayAvailable() const;
    void SetTrayAvailable(std::optional<bool> available);

    // Applies every change gathered in an open batch, and the display state, now.
    void FlushNow();

    // Test hook: called with each message box once it is up (to read and answer it).
    std::function<void(QMessageBox&)> OnMessageBoxShown;
    // Test hook: called with each file chooser once it is up (to choose in it or cancel it).
    std::function<void(QFileDialog&)> OnFileDialogShown;

private:
    void Attach(TApplication& app);
    void WatchFds();
    void DrainQueue();
    // Watches WakeFd unless a batch runs, the application ended or the queue rests.
    void WatchQueue();
    void ScheduleWindowState();
    void RenderWindowState();
    void MinimizeGesture();
    void RestoreGesture();
    void ComponentGone(TComponent* component);
    void TearDown();
    const TBytes& AppIcon() const;

    std::unique_ptr<QApplication> FOwnedApp;
    std::unique_ptr<TQtRegistry> FRegistry;
    TApplication* FApp = nullptr;
    int FAppSubscription = 0;
    std::vector<std::unique_ptr<TQtMainWindow>> FWindows;
    std::vector<std::unique_ptr<TQtTray>> FTrays;
    std::unique_ptr<QSocketNotifier> FWakeNotifier;
    std::unique_ptr<QSocketNotifier> FSignalNotifier;
    std::unique_ptr<QObject> FContext;
    std::optional<bool> FTrayAvailable;
    bool FDraining = false;
    bool FRestTimerPending = false;
    bool FStatePending = false;
};

}  // namespace blinket
