// TUIFront: what a front (the Qt window, the headless console, a test double)
// supplies to the toolkit model. TApplication calls it on the UI thread, except
// Wake, which any thread may call. A front renders the model by reading its
// state and subscribing to the objects' change notifications (TObservable), and
// forwards the user's gestures to the model's gesture operations
// (TMenuItem::Click, TFileListBox::ClickItem, TForm::Close,
// TApplication::MinimizeGesture, TTrayIcon::DoubleClickGesture, ...).
#pragma once

#include <string>

#include "platform/ui/UITypes.h"

namespace blinket {

class TApplication;
class TForm;
class TOpenDialog;
class TTrayIcon;

class TUIFront {
public:
    TUIFront() = default;
    TUIFront(const TUIFront&) = delete;
    TUIFront& operator=(const TUIFront&) = delete;
    virtual ~TUIFront() = default;

    // UI thread: blocks until at least one front event, a queued unit
    // (TApplication::WakeFd becomes readable or Wake is called; while
    // TApplication::QueueRestLeft is above 0 the queue is not watched and the
    // wait ends when the rest is over) or a signal (TApplication::SignalFd) is
    // pending, dispatches the front's own events and
    // the pending signals (TApplication::DispatchSignals), and returns.
    // TApplication::Run drains the queue after each return.
    virtual void WaitForEvents(TApplication& app) = 0;

    // Any thread, never blocks: the queue went from empty to non-empty. A front
    // that watches TApplication::WakeFd needs nothing here.
    virtual void Wake() {}

    // What draws the windows, for the About box ("Qt 6.4.2", "console").
    virtual std::string ToolkitName() const = 0;

    // UI thread: a modal message box. Returns the button pressed (mrOK for
    // the accepting one, mrCancel).
    virtual TModalResult ShowMessageBox(const TMessageBox& box) = 0;

    // UI thread: a modal file chooser for dialog's question. Returns the
    // existing file chosen, or empty (cancelled, or a front without one).
    virtual std::string ChooseFile(const TOpenDialog& /*dialog*/) { return {}; }

    // UI thread: a form was constructed with its components; its OnCreate has
    // not run yet. The front builds its widgets and subscribes here.
    virtual void FormCreated(TForm& /*form*/) {}

    // UI thread: the application was minimised or restored, its taskbar button
    // shown or hidden, or a form shown or hidden. Read the new state from
    // TApplication::Minimized/TaskbarButton and TForm::Visible.
    virtual void WindowStateChanged(TApplication& /*app*/) {}

    // UI thread: make the application's window the foreground window.
    virtual void BringToFront(TApplication& /*app*/) {}

    // UI thread: a tray icon was shown or removed, or its hint, menu or icon changed.
    virtual void TrayStateChanged(TTrayIcon& /*tray*/) {}
};

}  // namespace blinket
