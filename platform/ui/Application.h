// TApplication: the application object of the toolkit model. It holds the title,
// the show-main-form switch, the icon, the main form, the window state
// (minimised, taskbar button), the application-wide exception event, modal
// message boxes and the UI-thread queue, and runs the message loop with the
// help of a front (TUIFront). The UI thread is the thread that constructed it.
// One instance at a time; `Application` points at it.
//
// Threads: Queue, Terminate, Terminated and WakeFd may be called from any
// thread; everything else is UI thread only.
#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/rtl/Component.h"
#include "platform/rtl/Stream.h"
#include "platform/ui/Front.h"
#include "platform/ui/Observable.h"
#include "platform/ui/UITypes.h"

namespace blinket {

class TForm;
class TSignalPipe;
class TTrayIcon;

class TApplication : public TComponent, public TObservable {
public:
    using TExceptionEvent = std::function<void(TComponent* sender, const std::exception& error)>;
    using TUnit = std::function<void()>;

    // EThread when another TApplication exists.
    TApplication();
    // Destroys the forms (and so their components) while `Application` is still set.
    ~TApplication() override;

    const std::string& Title() const { return FTitle; }
    void SetTitle(std::string value);
    // Whether Run shows the main form when the loop starts.
    bool ShowMainForm() const { return FShowMainForm; }
    void SetShowMainForm(bool value) { FShowMainForm = value; }
    // The program's icon as the bytes of an ICO file.
    const TBytes& Icon() const { return FIcon; }
    void SetIcon(TBytes value);

    // The command-line arguments after the program name.
    const std::vector<std::string>& Arguments() const { return FArguments; }
    void SetArguments(std::vector<std::string> value) { FArguments = std::move(value); }

    // The first form created; closing it ends the loop.
    TForm* MainForm() const { return FMainForm; }
    // Constructs a form owned by the application, lets the front build its
    // widgets, then fires its OnCreate (an error there goes to HandleException
    // and the form still exists).
    template <class F>
    F* CreateForm() {
        F* form = new F(this);
        RegisterForm(*form);
        return form;
    }

    // The front; not owned, must outlive the loop. May be null: the loop then
    // waits on WakeFd and SignalFd only, and message boxes answer OK.
    TUIFront* Front() const { return FFront.load(); }
    void SetFront(TUIFront* front) { FFront.store(front); }

    // The message loop: shows the main form when ShowMainForm is set, then
    // drains the queue and waits for events until Terminate was called.
    void Run();
    // Any thread: ends the loop when control returns to it (what runs now completes).
    void Terminate();
    bool Terminated() const { return FTerminated.load(); }
    // The program's exit status, 0 unless someone sets it.
    int ExitCode() const { return FExitCode; }
    void SetExitCode(int value) { FExitCode = value; }

    // Any thread, never waits: hands a unit to the UI thread. Units run whole,
    // one after the other, in the order queued; an error escaping one goes to
    // HandleException.
    void Queue(TUnit unit);
    // Runs the units queued so far as one batch (BatchBegin/BatchEnd are
    // announced around it); stops early when termination is requested, leaving
    // the rest queued. Returns how many ran.
    int ProcessQueue();
    // Any thread: readable while the queue is not empty (an eventfd).
    int WakeFd() const { return FWakeFd; }
    // After a batch that ran units the queue rests this long before it is
    // drained again: nobody can follow more updates than that, and every
    // wake-up of the UI thread costs the threads that serve. What arrives
    // meanwhile waits and runs as the next batch, in order.
    static constexpr int QueueRestMs = 5;
    // UI thread: milliseconds until the queue is to be watched again (0: now).
    // Fronts leave WakeFd unwatched while this is above 0 and wait no longer.
    int QueueRestLeft() const;

    // The self-pipe for SIGUSR1 (delivered to the main form as the message
    // usr1Message) and SIGINT/SIGTERM (close the main form).
    void WatchSignals(unsigned usr1Message);
    // -1 while signals are not watched.
    int SignalFd() const;
    // Acts on the signals received so far.
    void DispatchSignals();

    // Window state, rendered by the front.
    bool Minimized() const { return FMinimized; }
    void Minimize();
    // Restores a minimised application and shows the main form.
    void Restore();
    bool TaskbarButton() const { return FTaskbarButton; }
    void SetTaskbarButton(bool visible);
    void BringToFront();
    // The user minimised the main window: an active tray icon that hides on
    // minimise takes it to the tray, otherwise the application is minimised.
    void MinimizeGesture();
    // Tray icons that watch the minimise gesture (TTrayIcon registers itself).
    void AddMinimizeWatcher(TTrayIcon* tray);
    void RemoveMinimizeWatcher(TTrayIcon* tray);
    // For fronts: announces a window-state change to subscribers and the front.
    void WindowStateChanged();

    // The application-wide exception event; without it an error box is shown.
    TExceptionEvent OnException;
    // Reports an error: EAbort is ignored, anything else goes to OnException.
    void HandleException(TComponent* sender, const std::exception& error);
    // Runs fn; an error escaping it goes to HandleException. Returns false then.
    bool Guarded(TComponent* sender, const std::function<void()>& fn);

    // A modal message box. A scripted answer (SetNextAnswer) is taken first,
    // without showing anything; then the front; without a front the answer is mrOK.
    // Its title says its kind (MsgDlgTitle).
    TModalResult MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons);
    // The program's own boxes, titled with the application's title: a
    // question whose accepting button says what it does (verb), with Cancel
    // the default when the step is risky; and a notice with one OK.
    TModalResult Ask(const std::string& text, const std::string& verb, bool risky,
                     TMsgDlgType kind = TMsgDlgType::mtWarning);
    void Tell(const std::string& text, TMsgDlgType kind);
    // Test hook: the answer of the next box, without showing it. Answers queue up.
    void SetNextAnswer(TModalResult answer) { FScriptedAnswers.push_back(answer); }

    bool InUIThread() const { return std::this_thread::get_id() == FUIThread; }
    // EThread unless called on the UI thread.
    void CheckUIThread(const char* operation) const;

private:
    TModalResult ShowBox(const TMessageBox& box);
    void RegisterForm(TForm& form);
    void WaitWithoutFront();
    void SignalWake();

    std::string FTitle;
    bool FShowMainForm = true;
    TBytes FIcon;
    std::vector<std::string> FArguments;
    TForm* FMainForm = nullptr;
    std::atomic<TUIFront*> FFront{nullptr};
    std::atomic<bool> FTerminated{false};
    int FExitCode = 0;
    bool FMinimized = false;
    bool FTaskbarButton = true;
    std::vector<TTrayIcon*> FMinimizeWatchers;
    std::deque<TModalResult> FScriptedAnswers;
    std::thread::id FUIThread;

    std::mutex FQueueLock;
    std::deque<TUnit> FQueue;
    int FWakeFd = -1;
    std::chrono::steady_clock::time_point FLastBatch{};  // UI thread

    std::unique_ptr<TSignalPipe> FSignals;
    unsigned FUsr1Message = 0;
};

// The current application object, or null.
extern TApplication* Application;

// Runs fn guarded by the current application (HandleException on error); with
// no application the error propagates.
void GuardedCall(TComponent* sender, const std::function<void()>& fn);

}  // namespace blinket
