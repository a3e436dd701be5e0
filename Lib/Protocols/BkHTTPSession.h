// HTTP sessions: a session ties requests of one client together (identifier,
// client address, last use, variables); the session list creates, finds, expires
// and ends them, and the cleaner thread expires idle ones about once a second.
// The list locks itself; sessions themselves are not locked by the server.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"
#include "platform/rtl/Strings.h"
#include "platform/rtl/ThreadList.h"
#include "server/BkThread.h"

namespace blinket {

class TBkHTTPSession;
class TBkHTTPCustomSessionList;

using TOnSessionStartEvent = std::function<void(TBkHTTPSession* Sender)>;
using TOnSessionEndEvent = std::function<void(TBkHTTPSession* Sender)>;

// length characters from the session alphabet, drawn from the OS's secure random source.
std::string MakeSessionID(int length);

class TBkHTTPSession {
public:
    // Thread that creates it (normally a worker); fires the owner's OnSessionStart.
    // Identifier and client stay empty and LastAccess at the zero point.
    explicit TBkHTTPSession(TBkHTTPCustomSessionList* ownerList);
    // As above, with identifier and client, LastAccess now.
    TBkHTTPSession(TBkHTTPCustomSessionList* ownerList, std::string sessionID, std::string clientHost);
    TBkHTTPSession(const TBkHTTPSession&) = delete;
    TBkHTTPSession& operator=(const TBkHTTPSession&) = delete;
    // Fires OnSessionEnd (when still owned) and leaves the owner's list. An
    // exception from the handler is swallowed here: a destructor cannot pass it on.
    virtual ~TBkHTTPSession();

    // Idle whole milliseconds > the owner's SessionTimeout; false without an owner.
    virtual bool IsExpired() const;
    // Fires the owner's OnSessionEnd when there is an owner and the event is set.
    virtual void NotifySessionEnd();

    std::string SessionID;
    std::string ClientHost;
    TDateTime LastAccess = 0;
    TStringList Variables;
    // Offered to the application for Variables; the server never takes it.
    TBkCriticalSection SessionLock;
    TBkHTTPCustomSessionList* OwnerList;

private:
    void Started();
};

class TBkHTTPCustomSessionList : public TComponent {
public:
    explicit TBkHTTPCustomSessionList(TComponent* owner) : TComponent(owner) {}

    virtual void DetachSession(TBkHTTPSession* session) = 0;
    virtual void EndAllSessions() = 0;
    virtual void ExpireSessions(bool allSessions) = 0;
    virtual TBkHTTPSession* StartNewSession(const std::string& clientHost) = 0;
    virtual TBkHTTPSession* OpenSession(const std::string& clientHost, const std::string& sessionID) = 0;
    virtual TBkHTTPSession* FindSession(const std::string& sessionID, const std::string& clientHost) = 0;
    virtual void AdoptSession(TBkHTTPSession* session) = 0;

    // The list's idea of "now" (local time); replaceable for tests.
    TDateTime CurrentTime() const { return Clock ? Clock() : Now(); }

    // Idle milliseconds after which a session expires.
    std::int32_t SessionTimeout = 0;
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;
    std::function<TDateTime()> Clock;
};

class TBkHTTPDefaultSessionList : public TBkHTTPCustomSessionList {
public:
    explicit TBkHTTPDefaultSessionList(TComponent* owner);
    // Ends every session (OnSessionEnd for each) on the destroying thread.
    ~TBkHTTPDefaultSessionList() override;

    // Any thread; takes the list lock. Removes session without freeing it.
    void DetachSession(TBkHTTPSession* session) override;
    // Stopping or destroying thread; takes the list lock and fires OnSessionEnd
    // under it. Ends and frees every session.
    void EndAllSessions() override;
    // Cleaner thread; takes the list lock and fires OnSessionEnd under it. Ends
    // the expired sessions, or all of them.
    void ExpireSessions(bool allSessions) override;
    // Worker thread; takes the list lock. A new session with an identifier no
    // session of this client (of any client, for an empty address) has.
    TBkHTTPSession* StartNewSession(const std::string& clientHost) override;
    // Worker thread; takes the list lock to add. OnSessionStart fires before.
    TBkHTTPSession* OpenSession(const std::string& clientHost, const std::string& sessionID) override;
    // Worker thread; takes the list lock. Identifier and address compare ignoring
    // case; an empty address matches any. The found session's LastAccess becomes now.
    TBkHTTPSession* FindSession(const std::string& sessionID, const std::string& clientHost) override;
    // Worker thread; takes the list lock. Takes over a session the application
    // made; one made without an owner gets this list as its owner.
    void AdoptSession(TBkHTTPSession* session) override;

    // Any thread; takes the list lock.
    std::size_t SessionCount() const { return FSessions.Count(); }

private:
    // Ends one session under the lock: notify, detach from the owner, free.
    static void EndSession(TBkHTTPSession* session);

    TThreadList<TBkHTTPSession> FSessions;
};

// Expires the sessions of its target list about once a second; when stopped it
// ends every remaining one. Priority tpLowest; runs from construction on.
class TBkHTTPSessionCleanerThread : public TBkThread {
public:
    // Creating thread: builds and starts the cleaner. interval is the pause
    // before each pass, in milliseconds.
    static TBkThreadPtr<TBkHTTPSessionCleanerThread> Create(TBkHTTPCustomSessionList* targetList,
                                                            std::uint32_t interval = 1000);

    TBkHTTPCustomSessionList* TargetList;

protected:
    TBkHTTPSessionCleanerThread(TBkHTTPCustomSessionList* targetList, std::uint32_t interval);
    ~TBkHTTPSessionCleanerThread() override = default;

    // Cleaner thread: pause, then expire (everything once terminated).
    void RunOnce() override;
    // Cleaner thread, when stopped: ends every remaining session.
    void CycleEnded() override;

private:
    const std::uint32_t FInterval;
};

}  // namespace blinket
