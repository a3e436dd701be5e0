#include "server/BkContext.h"

#include <memory>
#include <mutex>

namespace blinket {

TBkContext::TBkContext(std::unique_ptr<TBkTCPConnection> connection, TBkYarn* yarn,
                       TBkContextList* list)
    : TBkTask(yarn), FRegisteredIn(list), FClientConnection(std::move(connection)) {
    if (FRegisteredIn != nullptr) FRegisteredIn->Add(this);
}

TBkContext::~TBkContext() {
    if (FRegisteredIn == nullptr) return;
    // Taken under the list's lock, so the stopping thread, which disconnects
    // every listed context's connection under it, no longer reaches this one.
    std::unique_ptr<TBkTCPConnection> connection;
    {
        std::lock_guard guard(*FRegisteredIn);
        connection = std::move(FClientConnection);
    }
    // Ended while still listed: a stop that waits for the list to empty also
    // waits for this, and what the connection holds (a TLS handler's
    // authority, its OpenSSL objects) is gone before the stop returns.
    connection.reset();
    FRegisteredIn->Remove(this);
}

void TBkContext::TaskStarting() {
    if (StartHandler) StartHandler(this);
}

bool TBkContext::RunTask() { return RunHandler ? RunHandler(this) : true; }

void TBkContext::TaskEnded() {
    if (EndHandler) EndHandler(this);
}

}  // namespace blinket
