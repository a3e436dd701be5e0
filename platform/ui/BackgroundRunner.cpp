#include "platform/ui/BackgroundRunner.h"

#include "platform/rtl/Thread.h"
#include "platform/ui/Application.h"

namespace blinket {

class TBackgroundRunner::TWorker : public TThread {
public:
    explicit TWorker(std::function<void()> body) : FBody(std::move(body)) { SetName("blinket-work"); }
    ~TWorker() override {
        // The body uses this object's member: it must end before they go.
        if (Started()) WaitFor();
    }

protected:
    void Execute() override { FBody(); }

private:
    std::function<void()> FBody;
};

TBackgroundRunner::TBackgroundRunner() = default;

TBackgroundRunner::~TBackgroundRunner() {
    *FAlive = false;
    FWorker.reset();
}

void TBackgroundRunner::Run(TWork work, TDone done) {
    FPending.push_back({std::move(work), std::move(done)});
    if (!FRunning) StartNext();
}

void TBackgroundRunner::StartNext() {
    // The last piece has ended: its done has run, so its thread is free.
    FWorker.reset();
    FRunning = !FPending.empty();
    if (!FRunning) return;
    TPiece piece = std::move(FPending.front());
    FPending.pop_front();
    FWorker = std::make_unique<TWorker>([this, work = std::move(piece.Work), done = std::move(piece.Done)]() mutable {
        std::string error;
        try {
            work();
        } catch (const std::exception& e) {
            error = e.what();
            if (error.empty()) error = "it failed without a reason";
        } catch (...) {
            error = "it failed without a reason";
        }
        Post([this, error = std::move(error), done = std::move(done)] {
            try {
                if (done) done(error);
            } catch (...) {
                StartNext();
                throw;  // the application's error policy sees it
            }
            StartNext();
        });
    });
    try {
        FWorker->Start();
    } catch (...) {
        FWorker.reset();
        FRunning = false;
        FPending.clear();
        throw;
    }
}

void TBackgroundRunner::Post(std::function<void()> unit) const {
    Application->Queue([alive = FAlive, unit = std::move(unit)] {
        if (*alive) unit();
    });
}

}  // namespace blinket
