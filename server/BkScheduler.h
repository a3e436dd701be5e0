// TBkScheduler: the supplier of units of execution (yarns) for connections. A
// listener obtains a yarn before each accept, hands the accepted connection's
// context to it, and gives up a yarn it has no use for; the server's stop ends
// them all. LiveYarns lists the yarns handed out and not yet released. Public.
#pragma once

#include <memory>

#include "Lib/System/BkException.h"
#include "io/BkComponent.h"
#include "server/BkThreadSafe.h"

namespace blinket {

class TBkTask;
class TBkYarn;

class EBkSchedulerException : public EBkClass<EBkSchedulerException, EBkException> {
public:
    using EBkClass::EBkClass;
};

class TBkScheduler : public TBkBaseComponent {
public:
    explicit TBkScheduler(TComponent* owner = nullptr);

    // Listener thread: a new yarn, already in LiveYarns.
    virtual TBkYarn* ObtainYarn() = 0;
    // UI thread, when the server starts; empty here.
    virtual void PrepareScheduler() {}
    // Takes the yarn out of LiveYarns; called by the yarn's destructor (worker
    // thread, or whichever thread destroys a paused worker). Takes LiveYarns.
    virtual void ForgetYarn(TBkYarn* yarn);
    // Listener thread: hands task (always taken over, even on an exception) to
    // the yarn and lets it run.
    virtual void StartTask(TBkYarn* yarn, std::unique_ptr<TBkTask> task) = 0;
    // Listener or stopping thread: gives a yarn up (a yarn no longer live is left alone).
    virtual void EndYarn(TBkYarn* yarn) = 0;
    // Stopping thread: ends every live yarn and returns only when none is left,
    // without a time limit: a pass every 500 ms, and at once when the last one
    // leaves. Holds LiveYarns during each pass, not while it waits.
    virtual void EndAllYarns();

    TBkThreadSafeList<TBkYarn>& LiveYarns() { return FLiveYarns; }

protected:
    // Nothing to set here: LiveYarns exists with the object.
    virtual void InitDefaults() {}

private:
    TBkThreadSafeList<TBkYarn> FLiveYarns;
};

}  // namespace blinket
