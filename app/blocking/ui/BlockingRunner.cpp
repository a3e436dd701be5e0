#include "app/blocking/ui/BlockingRunner.h"

#include "app/blocking/Blocking.h"
#include "platform/ui/Application.h"

namespace blinket {

TBlockingRunner::TBlockingRunner(TSettings settings) : FSettings(std::move(settings)) {}

TBlockingRunner::~TBlockingRunner() {
    *FAlive = false;
    if (FThread.joinable()) FThread.join();
}

bool TBlockingRunner::Run(TWork work, TDone done) {
    if (FBusy) return false;
    // The last operation has ended: its done has run.
    if (FThread.joinable()) FThread.join();
    FBusy = true;
    if (OnStep) OnStep(0, 0);
    FThread = std::thread([this, alive = FAlive, work = std::move(work), done = std::move(done)]() mutable {
        std::string error;
        try {
            TBlocking blocking(FSettings);
            blocking.OnProgress = [this, alive](const std::string& line) {
                Application->Queue([this, alive, line] {
                    if (*alive && OnProgress) OnProgress(line);
                });
            };
            blocking.OnStep = [this, alive](int step, int total) {
                Application->Queue([this, alive, step, total] {
                    if (*alive && OnStep) OnStep(step, total);
                });
            };
            work(blocking);
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) error = "it failed without a reason";
        }
        Application->Queue([this, alive, error = std::move(error), done = std::move(done)] {
            if (!*alive) return;
            FBusy = false;
            if (OnFinished) OnFinished();
            if (done) done(error);
        });
    });
    return true;
}

}  // namespace blinket
