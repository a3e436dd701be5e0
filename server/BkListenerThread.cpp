#include "server/BkListenerThread.h"

#include <cerrno>
#include <chrono>
#include <memory>
#include <new>
#include <thread>

#include "io/BkIOExceptions.h"
#include "io/BkTCPConnection.h"
#include "server/BkContext.h"
#include "server/BkCustomTCPServer.h"
#include "server/BkScheduler.h"
#include "server/BkSchedulerOfThread.h"
#include "server/BkServerIOHandler.h"
#include "io/BkSocketHandle.h"

namespace blinket {

namespace {

bool IsResourceError(int error) {
    return error == EMFILE || error == ENFILE || error == ENOBUFS || error == ENOMEM ||
           error == EAGAIN;
}

// True for failures that will repeat at once unless something is freed first.
bool SignalsExhaustedResources(std::exception_ptr failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const EBkSocketError& e) {
        return IsResourceError(e.ErrorNumber);
    } catch (const EOSError& e) {
        return IsResourceError(e.ErrorCode);
    } catch (const EBkSchedulerMaxThreadsExceeded&) {
        return true;
    } catch (const std::bad_alloc&) {
        return true;
    } catch (...) {
        return false;
    }
}

}  // namespace

TBkListenerThread::TBkListenerThread(TBkCustomTCPServer* server, TBkSocketHandle* binding)
    : TBkThread(true, true), ListenBinding(binding), HostServer(server) {
    SetName("BkListener");
}

void TBkListenerThread::CycleStarting() {
    TBkThread::CycleStarting();
    if (OnListenerStarting) OnListenerStarting(this);
}

void TBkListenerThread::CycleEnded() {
    TBkThread::CycleEnded();
    ListenBinding->ReleaseSocket();
}

void TBkListenerThread::RunOnce() {
    TBkScheduler* scheduler = HostServer->Scheduler();
    TBkYarn* yarn = nullptr;
    std::unique_ptr<TBkTCPConnection> connection;
    std::unique_ptr<TBkContext> context;
    try {
        yarn = scheduler->ObtainYarn();
        std::unique_ptr<TBkIOHandler> handler =
            HostServer->IOHandler()->AcceptConnection(*ListenBinding, *this, yarn);
        if (!handler) {
            StopRunning();
            throw EAbort();
        }
        connection = std::make_unique<TBkTCPConnection>(nullptr);
        connection->SetIOHandler(std::move(handler));

        const std::int32_t limit = HostServer->MaxConnections;
        if (limit > 0 && !HostServer->LiveContexts().HasFewerThan(static_cast<std::uint64_t>(limit))) {
            HostServer->ConnectionRefused(connection->IOHandler());
            connection->Disconnect(true);
            throw EAbort();
        }

        context = HostServer->ContextKind(std::move(connection), yarn, &HostServer->LiveContexts());
        TBkCustomTCPServer* server = HostServer;
        context->StartHandler = [server](TBkContext* c) { server->RunConnectHooks(c); };
        context->RunHandler = [server](TBkContext* c) { return server->ExecuteConnection(c); };
        context->EndHandler = [server](TBkContext* c) { server->RunDisconnectHooks(c); };
        HostServer->ContextReady(context.get());
        // From here the worker owns the context, also when starting it fails.
        scheduler->StartTask(yarn, std::move(context));
    } catch (...) {
        const std::exception_ptr failure = std::current_exception();
        context.reset();
        connection.reset();
        if (yarn != nullptr) scheduler->EndYarn(yarn);
        try {
            std::rethrow_exception(failure);
        } catch (const EAbort&) {
            return;  // stopped, or a client refused at the connection limit: nothing to report
        } catch (const std::exception& e) {
            HostServer->NotifyListenException(this, e);
        } catch (...) {
            HostServer->NotifyListenException(this, EBkException("Unknown exception"));
        }
        if (SignalsExhaustedResources(failure) && !IsStopped())
            std::this_thread::sleep_for(std::chrono::milliseconds(ResourceBackoffMs));
    }
}

}  // namespace blinket
