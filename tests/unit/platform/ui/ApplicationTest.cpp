/*
 * Drives the application object's queue, main loop, error reports, message boxes and main form,
 * with the test's own thread as the UI thread. Units enter through Queue from any thread and run
 * either in an explicit ProcessQueue, which answers how many ran, or inside Run until Terminate
 * takes effect. Where boxes or window changes matter, a recording front takes the toolkit's place.
 * Each application lives in its own scope, because a second one cannot be made while the first
 * exists.
 */
#include "platform/ui/Application.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "platform/rtl/Exception.h"
#include "platform/ui/Form.h"

namespace blinket {
namespace {

TEST(Application, OnlyOneAtATime) {
    TApplication app;
    EXPECT_EQ(Application, &app);
    EXPECT_THROW(TApplication(), EThread);
}

TEST(Application, QueueRunsUnitsInOrderAsOneBatch) {
    TApplication app;
    std::vector<TChangeKind> batches;
    app.Subscribe([&](const TChange& c) {
        // Other kinds of change are passed over, so the list holds just the borders of batches.
        if (c.Kind == TChangeKind::BatchBegin || c.Kind == TChangeKind::BatchEnd) batches.push_back(c.Kind);
    });
    std::vector<int> order;
    // The unit copies i, since it runs after the loop has moved on.
    for (int i = 0; i < 5; ++i) app.Queue([&order, i] { order.push_back(i); });
    EXPECT_TRUE(order.empty());  // nothing runs before the UI thread drains
    EXPECT_EQ(app.ProcessQueue(), 5);
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
    EXPECT_EQ(batches, (std::vector<TChangeKind>{TChangeKind::BatchBegin, TChangeKind::BatchEnd}));
    EXPECT_EQ(app.ProcessQueue(), 0);
}

TEST(Application, QueueRestsAfterABatchThatRanUnitsOnly) {
    TApplication app;
    EXPECT_EQ(app.QueueRestLeft(), 0);  // never drained: watched at once
    EXPECT_EQ(app.ProcessQueue(), 0);
    EXPECT_EQ(app.QueueRestLeft(), 0);  // an empty pass starts no rest
    // A batch that ran units rests QueueRestMs from its start: a look within
    // that time finds rest left, a later one (a busy machine may hold this
    // thread back that long) none; neither finds more than the whole rest.
    app.Queue([] {});
    // Taken before the batch starts, and compared with a clock read after the look at the rest.
    // The span measured is therefore never shorter than the real one, and a slow machine skips the
    // check instead of failing it.
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(app.ProcessQueue(), 1);
    const int rest = app.QueueRestLeft();
    if (std::chrono::steady_clock::now() - before < std::chrono::milliseconds(TApplication::QueueRestMs)) {
        EXPECT_GT(rest, 0);
    }
    EXPECT_LE(rest, TApplication::QueueRestMs);
}

TEST(Application, RunDrainsWhatArrivedDuringTheRestWithoutAnotherWakeUp) {
    // Units queued while the queue rests leave a wake-up that is not watched:
    // the loop must come back for them when the rest is over, in order.
    TApplication app;
    std::vector<int> order;
    app.Queue([&] {
        order.push_back(0);
        // Both units come from another thread while unit 0 is still running; the join makes sure
        // they are queued before that unit ends.
        std::thread([&] {
            app.Queue([&] { order.push_back(1); });
            app.Queue([&] {
                order.push_back(2);
                app.Terminate();
            });
        }).join();
    });
    // Gives up after 3000 sleeps of 10 ms, about 30 seconds, and ends the loop itself. A lost
    // wake-up then shows as a wrong order and not as a test that hangs.
    std::thread watchdog([&] {
        for (int i = 0; i < 3000 && !app.Terminated(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
        app.Terminate();
    });
    app.Run();
    watchdog.join();
    EXPECT_EQ(order, (std::vector<int>{0, 1, 2}));
}

TEST(Application, QueueFromManyThreadsKeepsEachThreadsOrderAndLosesNothing) {
    TApplication app;
    constexpr int kThreads = 8, kUnits = 5000;
    // Needs no lock: it is touched only inside units, and those run in ProcessQueue on this
    // thread.
    std::vector<int> next(kThreads, 0);
    std::atomic<int> outOfOrder{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < kThreads; ++t)
        workers.emplace_back([&, t] {
            for (int i = 0; i < kUnits; ++i)
                app.Queue([&, t, i] {
                    if (next[t] != i) ++outOfOrder;
                    // Set from i and not counted up, so one missing unit is noted once: after 0,
                    // 1, 3 the 3 is wrong, but 4 is as expected again.
                    next[t] = i + 1;
                });
        });
    int ran = 0;
    // If units get lost the loop ends here and the count below fails, 40000 being expected.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (ran < kThreads * kUnits && std::chrono::steady_clock::now() < deadline) ran += app.ProcessQueue();
    for (auto& w : workers) w.join();
    // After the joins nothing more can be queued, so this pass picks up whatever the loop left at
    // its deadline.
    ran += app.ProcessQueue();
    EXPECT_EQ(ran, kThreads * kUnits);
    EXPECT_EQ(outOfOrder.load(), 0);
}

TEST(Application, RunWaitsForQueuedWorkAndEndsOnTerminateFromAnotherThread) {
    TApplication app;
    std::atomic<int> ran{0};
    std::thread worker([&] {
        for (int i = 0; i < 3; ++i) app.Queue([&] { ++ran; });
        // Queued last by the same thread, so the three counting units have run before the loop is
        // told to end.
        app.Queue([&] { app.Terminate(); });
    });
    app.Run();  // returns only once the terminating unit has run
    worker.join();
    EXPECT_EQ(ran.load(), 3);
    EXPECT_TRUE(app.Terminated());
}

TEST(Application, TerminationTakesEffectWhenControlReturnsToTheLoop) {
    TApplication app;
    bool restOfUnitRan = false, laterUnitRan = false;
    app.Queue([&] {
        app.Terminate();
        restOfUnitRan = true;
    });
    // Queued before Run starts, so it is already waiting when the first unit terminates, and must
    // still be left out.
    app.Queue([&] { laterUnitRan = true; });
    app.Run();
    EXPECT_TRUE(restOfUnitRan);
    EXPECT_FALSE(laterUnitRan);
}

TEST(Application, ErrorsGoToOnExceptionAndAbortIsSilent) {
    TApplication app;
    std::vector<std::string> reported;
    app.OnException = [&](TComponent* sender, const std::exception& e) {
        EXPECT_EQ(sender, &app);
        reported.push_back(e.what());
    };
    app.Queue([] { throw EInOutError("disk gone"); });
    app.Queue([] { throw EAbort(); });
    // Not a std::exception, so the handler gets a general text in its place. The EAbort before it
    // leaves no entry, and neither keeps the last unit from running.
    app.Queue([] { throw 42; });
    bool after = false;
    app.Queue([&] { after = true; });
    app.ProcessQueue();
    EXPECT_EQ(reported, (std::vector<std::string>{"disk gone", "Unknown error"}));
    EXPECT_TRUE(after);
}

// A front without a screen: it keeps each box as "title: text" and returns Answer, which starts as
// mrCancel so that it differs from the scripted mrOK. WaitForEvents returns at once; the one test
// that calls Run with this front has called Terminate first.
class RecordingFront : public TUIFront {
public:
    void WaitForEvents(TApplication&) override {}
    std::string ToolkitName() const override { return "test front"; }
    TModalResult ShowMessageBox(const TMessageBox& box) override {
        Boxes.push_back(box.Title + ": " + box.Text);
        return Answer;
    }
    void WindowStateChanged(TApplication&) override { ++StateChanges; }
    std::vector<std::string> Boxes;
    TModalResult Answer = TModalResult::mrCancel;
    int StateChanges = 0;
};

TEST(Application, MessageBoxesGoToTheFrontUnlessAnAnswerIsScripted) {
    TApplication app;
    RecordingFront front;
    app.SetFront(&front);
    EXPECT_EQ(app.MessageDlg("Sure?", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel), TModalResult::mrCancel);
    app.SetNextAnswer(TModalResult::mrOK);
    EXPECT_EQ(app.MessageDlg("Again?", TMsgDlgType::mtWarning, TMsgDlgButtons::mbOKCancel), TModalResult::mrOK);
    // Without OnException an error shows an error box.
    app.Guarded(&app, [] { throw Exception("boom"); });
    // "Again?" is absent: the scripted answer was given without asking the front.
    EXPECT_EQ(front.Boxes, (std::vector<std::string>{"Warning: Sure?", "Error: boom"}));
}

TEST(Application, ClosingTheMainFormEndsTheLoopUnlessRefused) {
    TApplication app;
    TForm* form = app.CreateForm<TForm>();
    EXPECT_EQ(app.MainForm(), form);
    bool allow = false;
    int closes = 0;
    // Reads allow at the time of each Close, so the same form is first refused and then let go.
    // OnClose must not run for the refused one.
    form->OnCloseQuery = [&](TComponent*, bool& canClose) { canClose = allow; };
    form->OnClose = [&](TComponent*, TCloseAction&) { ++closes; };
    form->Close();
    EXPECT_FALSE(app.Terminated());
    EXPECT_EQ(closes, 0);
    allow = true;
    form->Close();
    EXPECT_TRUE(app.Terminated());
    EXPECT_EQ(closes, 1);
}

TEST(Application, RunShowsTheMainFormOnlyWhenAsked) {
    for (bool show : {false, true}) {
        TApplication app;
        RecordingFront front;
        app.SetFront(&front);
        TForm* form = app.CreateForm<TForm>();
        app.SetShowMainForm(show);
        // The loop is told to end before it starts, so Run returns by itself; a main form that is
        // wanted must be shown all the same.
        app.Terminate();
        app.Run();
        EXPECT_EQ(form->Visible(), show);
        EXPECT_EQ(front.StateChanges, show ? 1 : 0);
    }
}

TEST(Application, AnErrorInOnCreateIsReportedAndTheFormStillExists) {
    struct FailingForm : TForm {
        explicit FailingForm(TComponent* owner) : TForm(owner) {
            // Set in the constructor, so it is in place when CreateForm raises OnCreate on the
            // finished form.
            OnCreate = [](TComponent*) { throw Exception("no start"); };
        }
    };
    TApplication app;
    std::string reported;
    app.OnException = [&](TComponent*, const std::exception& e) { reported = e.what(); };
    FailingForm* form = app.CreateForm<FailingForm>();
    EXPECT_EQ(app.MainForm(), form);
    EXPECT_EQ(reported, "no start");
}

TEST(Application, UIThreadOnlyOperationsRefuseOtherThreads) {
    TApplication app;
    TForm* form = app.CreateForm<TForm>();
    std::thread other([&] {
        // The throw has to be caught on the worker itself, as an exception leaving a thread's
        // function ends the process.
        EXPECT_THROW(app.ProcessQueue(), EThread);
        // A control's change passes its notification, which refuses a worker.
        EXPECT_THROW(form->SetCaption("from a worker"), EThread);
    });
    other.join();
    // The same call passes here, so it was the thread that was refused and not the change.
    form->SetCaption("from the UI thread");
}

}  // namespace
}  // namespace blinket
