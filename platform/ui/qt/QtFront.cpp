#include "platform/ui/qt/QtFront.h"

#include <QApplication>
#include <QSocketNotifier>
#include <QSystemTrayIcon>
#include <QTimer>
#include <algorithm>

#include "platform/ui/Application.h"
#include "platform/ui/Form.h"
#include "platform/ui/OpenDialog.h"
#include "platform/ui/TrayIcon.h"
#include "platform/ui/qt/QtIcon.h"
#include "platform/ui/qt/QtMainWindow.h"
#include "platform/ui/qt/QtMessageBox.h"
#include "platform/ui/qt/QtRegistry.h"
#include "platform/ui/qt/QtText.h"
#include "platform/ui/qt/QtTray.h"

namespace blinket {

TQtFront::TQtFront(int& argc, char** argv) {
    // The name ties the window to the installed desktop entry and icon: Qt
    // makes the X11 window class from it, Wayland's app id from the desktop
    // file name.
    QCoreApplication::setApplicationName(QStringLiteral("blinket"));
    if (QApplication::instance() == nullptr) FOwnedApp = std::make_unique<QApplication>(argc, argv);
    // The model's loop decides when the program ends, not Qt's last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.blinket"));
    FRegistry = std::make_unique<TQtRegistry>();
    FRegistry->OnComponentGone = [this](TComponent* component) { ComponentGone(component); };
    FContext = std::make_unique<QObject>();
}

TQtFront::~TQtFront() { TearDown(); }

void TQtFront::TearDown() {
    FRegistry->OnComponentGone = nullptr;
    FWindows.clear();
    FTrays.clear();
    FWakeNotifier.reset();
    FSignalNotifier.reset();
    FContext.reset();
    if (FApp != nullptr) {
        FApp->Unsubscribe(FAppSubscription);
        if (FApp->Front() == this) FApp->SetFront(nullptr);
        FApp = nullptr;
    }
    FRegistry.reset();
}

const TBytes& TQtFront::AppIcon() const {
    static const TBytes kNone;
    return FApp != nullptr ? FApp->Icon() : kNone;
}

void TQtFront::Attach(TApplication& app) {
    if (FApp == &app) return;
    FApp = &app;
    FRegistry->WatchBatches(app);
    FAppSubscription = app.Subscribe([this](const TChange& change) {
        if (change.Kind != TChangeKind::Icon) return;
        QApplication::setWindowIcon(IconFromBytes(AppIcon()));
        for (auto& window : FWindows) window->RefreshIcon();
        for (auto& tray : FTrays) tray->Refresh();
    });
    QApplication::setWindowIcon(IconFromBytes(AppIcon()));
}

void TQtFront::WatchFds() {
    if (FApp == nullptr) return;
    if (!FWakeNotifier) {
        FWakeNotifier = std::make_unique<QSocketNotifier>(FApp->WakeFd(), QSocketNotifier::Read);
        QObject::connect(FWakeNotifier.get(), &QSocketNotifier::activated, FContext.get(), [this] { DrainQueue(); });
    }
    if (!FSignalNotifier && FApp->SignalFd() >= 0) {
        FSignalNotifier = std::make_unique<QSocketNotifier>(FApp->SignalFd(), QSocketNotifier::Read);
        QObject::connect(FSignalNotifier.get(), &QSocketNotifier::activated, FContext.get(), [this] {
            if (FApp != nullptr) FApp->DispatchSignals();
        });
    }
}

void TQtFront::DrainQueue() {
    if (FApp == nullptr || !FWakeNotifier) return;
    // A unit that opens a modal box must not see later units run before it
    // ends: while one batch runs, the queue waits. A terminated application
    // runs no more units. Either way, stop watching until the loop comes back.
    if (FDraining || FApp->Terminated()) {
        FWakeNotifier->setEnabled(false);
        return;
    }
    FDraining = true;
    FApp->ProcessQueue();
    FDraining = false;
    WatchQueue();
}

void TQtFront::WatchQueue() {
    if (!FWakeNotifier || FApp == nullptr) return;
    if (FDraining || FApp->Terminated()) {
        FWakeNotifier->setEnabled(false);
        return;
    }
    // A resting queue is watched again by a timer when its rest is over; the
    // timer also ends a wait of the loop, which then drains it.
    const int rest = FApp->QueueRestLeft();
    FWakeNotifier->setEnabled(rest == 0);
    if (rest > 0 && !FRestTimerPending) {
        FRestTimerPending = true;
        QTimer::singleShot(rest, FContext.get(), [this] {
            FRestTimerPending = false;
            WatchQueue();
        });
    }
}

void TQtFront::WaitForEvents(TApplication& app) {
    Attach(app);
    WatchFds();
    WatchQueue();
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // Outside exec(), Qt leaves objects scheduled for deletion to the caller.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

std::string TQtFront::ToolkitName() const { return std::string("Qt ") + qVersion(); }

TModalResult TQtFront::ShowMessageBox(const TMessageBox& box) {
    // Let the window show what happened before the box asks about it.
    FlushNow();
    // Over the window the user works in (a dialog), else the main window.
    QWidget* parent = QApplication::activeWindow();
    if (parent == nullptr && FApp != nullptr && FApp->MainForm() != nullptr)
        if (TQtMainWindow* window = Window(*FApp->MainForm()); window != nullptr && window->isVisible() &&
                                                               !window->isMinimized())
            parent = window;
    return ShowQtMessageBox(parent, box, OnMessageBoxShown);
}

std::string TQtFront::ChooseFile(const TOpenDialog& dialog) {
    FlushNow();
    QFileDialog chooser(QApplication::activeWindow(), ToQString(dialog.Title), ToQString(dialog.InitialDir),
                        ToQString(dialog.Filter));
    chooser.setFileMode(QFileDialog::ExistingFile);
    chooser.setAcceptMode(QFileDialog::AcceptOpen);
    chooser.setWindowModality(Qt::ApplicationModal);
    // The hook needs Qt's own chooser to reach into; a desktop's may not be a widget.
    if (OnFileDialogShown) {
        chooser.setOption(QFileDialog::DontUseNativeDialog);
        QTimer::singleShot(0, &chooser, [this, &chooser] { OnFileDialogShown(chooser); });
    }
    if (chooser.exec() != QDialog::Accepted || chooser.selectedFiles().isEmpty()) return {};
    return chooser.selectedFiles().first().toLocal8Bit().toStdString();
}

void TQtFront::FormCreated(TForm& form) {
    if (Application != nullptr) Attach(*Application);
    auto window = std::make_unique<TQtMainWindow>(*FRegistry, form, [this]() -> const TBytes& { return AppIcon(); });
    window->OnMinimizeGesture = [this] { MinimizeGesture(); };
    window->OnRestoreGesture = [this] { RestoreGesture(); };
    FWindows.push_back(std::move(window));
    for (int i = 0; i < form.ComponentCount(); ++i) {
        auto* tray = dynamic_cast<TTrayIcon*>(form.Components(i));
        if (tray == nullptr) continue;
        auto binding = std::make_unique<TQtTray>(
            *FRegistry, *tray, [this] { return TrayAvailable(); }, [this]() -> const TBytes& { return AppIcon(); });
        binding->OnShownChanged = [this] { ScheduleWindowState(); };
        FTrays.push_back(std::move(binding));
    }
    ScheduleWindowState();
}

void TQtFront::WindowStateChanged(TApplication& /*app*/) { ScheduleWindowState(); }

void TQtFront::TrayStateChanged(TTrayIcon& /*tray*/) { ScheduleWindowState(); }

void TQtFront::BringToFront(TApplication& app) {
    FlushNow();
    if (app.MainForm() == nullptr) return;
    if (TQtMainWindow* window = Window(*app.MainForm()); window != nullptr && window->isVisible()) {
        window->raise();
        window->activateWindow();
    }
}

TQtMainWindow* TQtFront::Window(const TForm& form) const {
    for (const auto& window : FWindows)
        if (window->Form() == &form) return window.get();
    return nullptr;
}

TQtTray* TQtFront::Tray(const TTrayIcon& tray) const {
    for (const auto& binding : FTrays)
        if (binding->Component() == &tray) return binding.get();
    return nullptr;
}

bool TQtFront::TrayAvailable() const {
    return FTrayAvailable.has_value() ? *FTrayAvailable : QSystemTrayIcon::isSystemTrayAvailable();
}

void TQtFront::SetTrayAvailable(std::optional<bool> available) {
    FTrayAvailable = available;
    for (auto& tray : FTrays) tray->Refresh();
    ScheduleWindowState();
}

void TQtFront::FlushNow() {
    FRegistry->FlushAll();
    if (FStatePending) RenderWindowState();
}

void TQtFront::ScheduleWindowState() {
    // Several model steps make one change of state (minimise, drop the taskbar
    // button, show the icon): show only where they end, without flicker.
    if (FStatePending) return;
    FStatePending = true;
    QTimer::singleShot(0, FContext.get(), [this] {
        if (FStatePending) RenderWindowState();
    });
}

void TQtFront::RenderWindowState() {
    FStatePending = false;
    const bool trayWanted = std::any_of(FTrays.begin(), FTrays.end(), [](const auto& t) { return t->ModelShown(); });
    for (const auto& window : FWindows) {
        TForm* form = window->Form();
        if (form == nullptr) continue;
        using TShow = TQtMainWindow::TShow;
        if (FApp == nullptr || FApp->MainForm() != form) {
            window->ShowAs(form->Visible() ? TShow::Normal : TShow::Hidden);
            continue;
        }
        TShow show;
        if (FApp->Minimized() && !FApp->TaskbarButton())
            // In the tray, or hidden. Without a notification area the tray's
            // place is taken by a minimised window with its taskbar entry.
            show = trayWanted && !TrayAvailable() ? TShow::Minimized : TShow::Hidden;
        else if (!form->Visible())
            show = TShow::Hidden;
        else
            show = FApp->Minimized() ? TShow::Minimized : TShow::Normal;
        window->ShowAs(show);
    }
}

void TQtFront::MinimizeGesture() {
    if (FApp != nullptr && !FApp->Minimized()) FApp->MinimizeGesture();
    ScheduleWindowState();
}

void TQtFront::RestoreGesture() {
    if (FApp != nullptr && FApp->Minimized()) {
        // Restoring the stand-in window of the tray is the tray's restore.
        auto shown = std::find_if(FTrays.begin(), FTrays.end(), [](const auto& t) { return t->ModelShown(); });
        if (!FApp->TaskbarButton() && shown != FTrays.end()) {
            auto* tray = static_cast<TTrayIcon*>((*shown)->Component());
            FApp->Guarded(tray, [tray] { tray->RestoreFromTray(); });
        } else if (FApp->TaskbarButton()) {
            FApp->Guarded(FApp, [this] { FApp->Restore(); });
        }
    }
    // Whatever the model made of it, show its state (a hidden program stays hidden).
    ScheduleWindowState();
}

void TQtFront::ComponentGone(TComponent* component) {
    if (component == FApp) {
        FWakeNotifier.reset();
        FSignalNotifier.reset();
        FApp = nullptr;
    }
    // The window and tray bindings of a destroyed form or tray are detached: drop them.
    std::erase_if(FWindows, [](const auto& window) { return !window->Attached(); });
    std::erase_if(FTrays, [](const auto& tray) { return !tray->Attached(); });
}

}  // namespace blinket
