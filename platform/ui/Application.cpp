#include "platform/ui/Application.h"

#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>

#include "platform/rtl/Exception.h"
#include "platform/ui/Form.h"
#include "platform/ui/SignalPipe.h"
#include "platform/ui/TrayIcon.h"

namespace blinket {

TApplication* Application = nullptr;

// The global pointer is set last, so a constructor that throws leaves Application as it was.
TApplication::TApplication() : TComponent(nullptr), FUIThread(std::this_thread::get_id()) {
    if (Application != nullptr) throw EThread("An application object already exists");
    FWakeFd = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (FWakeFd < 0) RaiseLastOSError("eventfd");
    Application = this;
}

TApplication::~TApplication() {
    // The forms' components (trays among them) still talk to Application while they go.
    DestroyComponents();
    FSignals.reset();
    ::close(FWakeFd);
    Application = nullptr;
}

void TApplication::SetTitle(std::string value) {
    if (value == FTitle) return;
    FTitle = std::move(value);
    Notify(TChangeKind::Caption);
}

void TApplication::SetIcon(TBytes value) {
    FIcon = std::move(value);
    Notify(TChangeKind::Icon);
}

// The front builds its widgets before DoCreate, so the form's creation code already finds them.
// The first form registered stays the main form.
void TApplication::RegisterForm(TForm& form) {
    if (FMainForm == nullptr) FMainForm = &form;
    if (TUIFront* front = Front()) front->FormCreated(form);
    form.DoCreate();
}

void TApplication::CheckUIThread(const char* operation) const {
    if (!InUIThread()) throw EThread(std::string(operation) + " called outside the UI thread");
}

void TApplication::Run() {
    CheckUIThread("TApplication::Run");
    if (FMainForm != nullptr && FShowMainForm) FMainForm->Show();
    while (!Terminated()) {
        ProcessQueue();
        // A unit may have called Terminate; without this second test the loop would go to sleep
        // once more before ending.
        if (Terminated()) break;
        if (TUIFront* front = Front())
            front->WaitForEvents(*this);
        else
            WaitWithoutFront();
    }
}

void TApplication::Terminate() {
    // The exchange lets one caller through, so repeated calls neither notify nor wake again.
    // Subscribers are told only when that first call comes from the UI thread.
    if (FTerminated.exchange(true)) return;
    if (InUIThread()) Notify(TChangeKind::Terminated);
    SignalWake();
}

void TApplication::WaitWithoutFront() {
    // A negative descriptor is skipped by poll: the resting queue is not watched.
    const int rest = QueueRestLeft();
    // With 3 ms of rest left, poll watches just the signal descriptor and returns after at most 3
    // ms; with 0 left it watches the wake descriptor and waits without limit. The wake descriptor
    // is not read here: ProcessQueue does that.
    pollfd fds[2] = {{rest > 0 ? -1 : FWakeFd, POLLIN, 0}, {SignalFd(), POLLIN, 0}};
    const nfds_t count = fds[1].fd >= 0 ? 2 : 1;
    if (::poll(fds, count, rest > 0 ? rest : -1) > 0 && count == 2 && (fds[1].revents & POLLIN) != 0)
        DispatchSignals();
}

void TApplication::SignalWake() {
    const std::uint64_t one = 1;
    // An eventfd adds up its writes, so several wake-ups before the next read count as one. A
    // write refused because the counter is full loses nothing, as the descriptor is then readable
    // anyway.
    [[maybe_unused]] const ssize_t written = ::write(FWakeFd, &one, sizeof one);
    if (TUIFront* front = Front()) front->Wake();
}

void TApplication::Queue(TUnit unit) {
    bool wasEmpty;
    {
        std::lock_guard<std::mutex> guard(FQueueLock);
        wasEmpty = FQueue.empty();
        FQueue.push_back(std::move(unit));
    }
    // One wake-up per empty-to-busy change: ProcessQueue takes everything.
    if (wasEmpty) SignalWake();
}

int TApplication::ProcessQueue() {
    CheckUIThread("TApplication::ProcessQueue");
    if (Terminated()) return 0;
    std::deque<TUnit> batch;
    // The wake-up is consumed before the queue is taken, and outside the lock so
    // that workers queuing meanwhile do not wait on a system call: a unit queued
    // after the swap finds the queue empty and signals afresh; one queued before
    // it is taken now and at worst leaves a spare wake-up.
    std::uint64_t count;
    // The read resets the counter to zero. With no wake-up pending it fails at once, since the
    // descriptor is non-blocking, and the queue is examined all the same.
    [[maybe_unused]] const ssize_t got = ::read(FWakeFd, &count, sizeof count);
    {
        std::lock_guard<std::mutex> guard(FQueueLock);
        batch.swap(FQueue);
    }
    if (batch.empty()) return 0;
    // Taken before the units run, so the rest counts from the start of the batch: with a rest of 5
    // ms, a batch that took 2 ms leaves about 3, and one that took 8 leaves none.
    FLastBatch = std::chrono::steady_clock::now();
    int ran = 0;
    Notify(TChangeKind::BatchBegin);
    while (!batch.empty()) {
        TUnit unit = std::move(batch.front());
        batch.pop_front();
        ++ran;
        Guarded(this, unit);
        if (Terminated()) break;
    }
    if (!batch.empty()) {
        std::lock_guard<std::mutex> guard(FQueueLock);
        // Going backwards keeps the order: with B and C left over and D queued meanwhile, C and
        // then B go in front, giving B, C, D.
        for (auto it = batch.rbegin(); it != batch.rend(); ++it) FQueue.push_front(std::move(*it));
    }
    Notify(TChangeKind::BatchEnd);
    return ran;
}

int TApplication::QueueRestLeft() const {
    using namespace std::chrono;
    const auto left = FLastBatch + milliseconds(QueueRestMs) - steady_clock::now();
    if (left <= steady_clock::duration::zero()) return 0;
    // Rounded up, so 0.4 ms left gives 1; rounding down would give 0, which means the queue may be
    // watched now.
    return static_cast<int>(ceil<milliseconds>(left).count());
}

void TApplication::WatchSignals(unsigned usr1Message) {
    CheckUIThread("TApplication::WatchSignals");
    FUsr1Message = usr1Message;
    // A second call changes the message but keeps the existing pipe.
    if (!FSignals) FSignals = std::make_unique<TSignalPipe>();
}

int TApplication::SignalFd() const { return FSignals ? FSignals->Fd() : -1; }

void TApplication::DispatchSignals() {
    CheckUIThread("TApplication::DispatchSignals");
    if (!FSignals) return;
    for (int signal : FSignals->ReadPending()) {
        // With no form to close, a signal of either kind ends the loop.
        if (FMainForm == nullptr) {
            Terminate();
            continue;
        }
        if (signal == SIGUSR1)
            FMainForm->Perform(FUsr1Message);
        else
            FMainForm->Close();
    }
}

void TApplication::Minimize() {
    if (FMinimized) return;
    FMinimized = true;
    WindowStateChanged();
}

void TApplication::Restore() {
    const bool wasMinimized = FMinimized;
    // Cleared before Show, so the state announced from there is already the restored one.
    FMinimized = false;
    if (FMainForm != nullptr && !FMainForm->Visible())
        FMainForm->Show();  // announces the window state itself
    else if (wasMinimized)
        WindowStateChanged();
}

void TApplication::SetTaskbarButton(bool visible) {
    if (visible == FTaskbarButton) return;
    FTaskbarButton = visible;
    WindowStateChanged();
}

void TApplication::BringToFront() {
    if (TUIFront* front = Front()) front->BringToFront(*this);
}

void TApplication::MinimizeGesture() {
    Guarded(this, [this] {
        // Copy: a watcher may leave the list while taking the gesture.
        const std::vector<TTrayIcon*> watchers = FMinimizeWatchers;
        // The first tray icon that takes the gesture ends the search, and the application is then
        // not marked minimised.
        for (TTrayIcon* tray : watchers)
            if (tray->TakeMinimize()) return;
        Minimize();
    });
}

void TApplication::AddMinimizeWatcher(TTrayIcon* tray) {
    if (std::find(FMinimizeWatchers.begin(), FMinimizeWatchers.end(), tray) == FMinimizeWatchers.end())
        FMinimizeWatchers.push_back(tray);
}

void TApplication::RemoveMinimizeWatcher(TTrayIcon* tray) { std::erase(FMinimizeWatchers, tray); }

void TApplication::WindowStateChanged() {
    Notify(TChangeKind::WindowState);
    if (TUIFront* front = Front()) front->WindowStateChanged(*this);
}

void TApplication::HandleException(TComponent* sender, const std::exception& error) {
    if (dynamic_cast<const EAbort*>(&error) != nullptr) return;
    try {
        if (OnException)
            OnException(sender, error);
        else
            MessageDlg(error.what(), TMsgDlgType::mtError, TMsgDlgButtons::mbOK);
    } catch (...) {
        // A failing report must not take the loop down with it.
    }
}

bool TApplication::Guarded(TComponent* sender, const std::function<void()>& fn) {
    try {
        fn();
        return true;
    } catch (const std::exception& error) {
        HandleException(sender, error);
    } catch (...) {
        // Something thrown that is not a std::exception has no text, so a general one stands in
        // for it.
        HandleException(sender, Exception("Unknown error"));
    }
    return false;
}

TModalResult TApplication::MessageDlg(const std::string& text, TMsgDlgType kind, TMsgDlgButtons buttons) {
    return ShowBox({text, MsgDlgTitle(kind), kind, buttons});
}

TModalResult TApplication::Ask(const std::string& text, const std::string& verb, bool risky, TMsgDlgType kind) {
    return ShowBox({text, FTitle, kind, TMsgDlgButtons::mbOKCancel, verb, risky});
}

void TApplication::Tell(const std::string& text, TMsgDlgType kind) {
    ShowBox({text, FTitle, kind, TMsgDlgButtons::mbOK});
}

TModalResult TApplication::ShowBox(const TMessageBox& box) {
    CheckUIThread("TApplication::MessageDlg");
    if (!FScriptedAnswers.empty()) {
        const TModalResult answer = FScriptedAnswers.front();
        FScriptedAnswers.pop_front();
        return answer;
    }
    if (TUIFront* front = Front()) return front->ShowMessageBox(box);
    return TModalResult::mrOK;
}

void GuardedCall(TComponent* sender, const std::function<void()>& fn) {
    if (Application != nullptr)
        Application->Guarded(sender, fn);
    else
        fn();
}

}  // namespace blinket
