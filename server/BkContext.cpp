#include "server/BkContext.h"

namespace blinket {

TBkContext::TBkContext(std::unique_ptr<TBkTCPConnection> connection, TBkYarn* yarn,
                       TBkContextList* list)
    : TBkTask(yarn), FRegisteredIn(list), FClientConnection(std::move(connection)) {
    if (FRegisteredIn != nullptr) FRegisteredIn->Add(this);
}

TBkContext::~TBkContext() {
    // Out of the list first: from then on the stopping thread no longer
    // reaches the connection.
    if (FRegisteredIn != nullptr) FRegisteredIn->Remove(this);
    FClientConnection.reset();
}

void TBkContext::TaskStarting() {
    if (StartHandler) StartHandler(this);
}

bool TBkContext::RunTask() { return RunHandler ? RunHandler(this) : true; }

void TBkContext::TaskEnded() {
    if (EndHandler) EndHandler(this);
}

}  // namespace blinket
