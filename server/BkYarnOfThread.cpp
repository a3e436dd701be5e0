/*
 * Takes a dying yarn off its scheduler, which must still exist.
 */
#include "server/BkYarnOfThread.h"

#include "server/BkScheduler.h"

namespace blinket {

TBkYarnOfThread::~TBkYarnOfThread() {
    if (OwningScheduler != nullptr) OwningScheduler->ForgetYarn(this);
}

}  // namespace blinket
