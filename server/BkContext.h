// TBkContext: the per-connection object. It is the task a worker thread runs:
// TaskStarting, RunTask and TaskEnded call the handlers the listener wires to the
// server (connect hooks, ExecuteConnection, disconnect hooks). It owns the
// client's TBkTCPConnection and is listed in the server's LiveContexts while it
// lives. Every server event receives it. Public.
//
// Thread use: the connection's worker thread, except that the thread stopping
// the server walks LiveContexts under its lock and disconnects each connection.
#pragma once

#include <functional>
#include <memory>

#include "io/BkTCPConnection.h"
#include "server/BkTask.h"
#include "server/BkThreadSafe.h"

namespace blinket {

class TBkContext;

using TBkContextList = TBkThreadSafeList<TBkContext>;
using TBkContextEvent = std::function<void(TBkContext* AContext)>;
using TBkContextRunEvent = std::function<bool(TBkContext* AContext)>;

class TBkContext : public TBkTask {
public:
    // Listener thread. Takes connection; list (may be none): the server's
    // LiveContexts, which the context enters here (takes its lock).
    TBkContext(std::unique_ptr<TBkTCPConnection> connection, TBkYarn* yarn, TBkContextList* list);
    // Frees the connection, which closes it (taken out under RegisteredIn's
    // lock first), then leaves RegisteredIn: a stop waiting for the list to
    // empty waits until the connection has gone.
    ~TBkContext() override;

    TBkTCPConnection* ClientConnection() const { return FClientConnection.get(); }
    TBkContextList* RegisteredIn() const { return FRegisteredIn; }

    // Worker thread: StartHandler when set.
    void TaskStarting() override;
    // Worker thread: RunHandler's answer when set, else true (run on until stopped).
    bool RunTask() override;
    // Worker thread: EndHandler when set.
    void TaskEnded() override;

    // Set by the listener before the worker starts.
    TBkContextEvent StartHandler;
    TBkContextRunEvent RunHandler;
    TBkContextEvent EndHandler;

private:
    TBkContextList* FRegisteredIn;
    std::unique_ptr<TBkTCPConnection> FClientConnection;
};

// Makes the context of each accepted connection (the server's ContextKind).
using TBkContextClass = std::function<std::unique_ptr<TBkContext>(
    std::unique_ptr<TBkTCPConnection> connection, TBkYarn* yarn, TBkContextList* list)>;

}  // namespace blinket
