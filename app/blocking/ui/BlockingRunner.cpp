/*
 * Gives each piece of work its own TBlocking on a background runner and posts its progress and
 * steps back to the UI thread, refusing new work while some runs.
 */
#include "app/blocking/ui/BlockingRunner.h"

#include "app/blocking/Blocking.h"

namespace blinket {

TBlockingRunner::TBlockingRunner(TSettings settings) : FSettings(std::move(settings)) {}

bool TBlockingRunner::Run(TWork work, TDone done) {
    if (FRunner.Busy()) return false;
    FRunner.Run(
        [this, work = std::move(work)] {
            TBlocking blocking(FSettings);
            blocking.OnProgress = [this](const std::string& line) {
                // The hook is looked up on the UI thread, where it is set, not on the worker's.
                FRunner.Post([this, line] {
                    if (OnProgress) OnProgress(line);
                });
            };
            blocking.OnStep = [this](int step, int total) {
                FRunner.Post([this, step, total] {
                    if (OnStep) OnStep(step, total);
                });
            };
            work(blocking);
        },
        [this, done = std::move(done)](const std::string& error) {
            if (OnFinished) OnFinished();
            if (done) done(error);
        });
    // Shows an unknown length until the work reports a step.
    if (OnStep) OnStep(0, 0);
    return true;
}

}  // namespace blinket
