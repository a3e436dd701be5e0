#include "server/BkSchedulerOfThreadDefault.h"

#include "server/BkThreadWithTask.h"
#include "server/BkYarnOfThread.h"

namespace blinket {

TBkSchedulerOfThreadDefault::TBkSchedulerOfThreadDefault(TComponent* owner)
    : TBkSchedulerOfThread(owner) {}

TBkYarn* TBkSchedulerOfThreadDefault::ObtainYarn() {
    TBkThreadWithTask* thread = CreateWorker();
    TBkYarnOfThread* yarn;
    try {
        yarn = WrapThread(thread);
    } catch (...) {
        thread->Free();
        throw;
    }
    LiveYarns().Add(yarn);
    return yarn;
}

TBkThreadWithTask* TBkSchedulerOfThreadDefault::CreateWorker() {
    TBkThreadWithTask* thread = TBkSchedulerOfThread::CreateWorker();
    thread->SetFreeOnTerminate(true);
    return thread;
}

}  // namespace blinket
