/*
 * Creates, finds and ends HTTP sessions. A session reports its start and end through its owner
 * list's events, and the list holds plain pointers that it deletes itself. Lookup and ending work
 * under the list's lock, and ending normally runs through EndSession, which cuts the session off
 * from its owner before freeing it. The cleaner thread drives expiry by calling ExpireSessions
 * after each pause, and once more for all sessions when it stops.
 */
#include "Lib/Protocols/BkHTTPSession.h"

#include <sys/random.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <mutex>
#include <thread>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

constexpr std::string_view SessionAlphabet = "qwertzuiopasdfghjklyxcvbnmQWERTZUIOPASDFGHJKLYXCVBNM1234567890";
// Positions are drawn from the first 61 characters only, so "0" never occurs.
constexpr unsigned DrawnPositions = 61;
// Bytes at or above this would make some positions likelier than others.
constexpr unsigned FairByteLimit = 256 / DrawnPositions * DrawnPositions;

using TLockedSessions = TThreadList<TBkHTTPSession>::TLocked;

// getrandom may deliver fewer bytes than asked for, so the loop continues behind those already
// received until count reaches 0.
void FillRandom(unsigned char* buffer, std::size_t count) {
    while (count > 0) {
        const ssize_t got = getrandom(buffer, count, 0);
        if (got < 0) {
            // An interrupted call has delivered nothing, so it is repeated with buffer and count
            // unchanged.
            if (errno == EINTR) continue;
            RaiseLastOSError("getrandom");
        }
        buffer += got;
        count -= static_cast<std::size_t>(got);
    }
}

}  // namespace

std::string MakeSessionID(int length) {
    std::string id;
    // A negative length would become a huge size_t; clamped to 0 it reserves nothing, the loop
    // below never runs and the result is empty.
    id.reserve(static_cast<std::size_t>(std::max(length, 0)));
    unsigned char bytes[64];
    while (static_cast<int>(id.size()) < length) {
        FillRandom(bytes, sizeof bytes);
        for (unsigned char byte : bytes) {
            // 256 / 61 is 4, so the limit is 244: bytes 0 to 243 hit each position exactly four
            // times, and 244 to 255 are dropped. Byte 62, for example, gives position 1, "w".
            if (byte >= FairByteLimit) continue;
            id += SessionAlphabet[byte % DrawnPositions];
            if (static_cast<int>(id.size()) == length) break;
        }
    }
    return id;
}

// ---- TBkHTTPSession

TBkHTTPSession::TBkHTTPSession(TBkHTTPCustomSessionList* ownerList) : OwnerList(ownerList) { Started(); }

// LastAccess comes from the owner's clock, the one IsExpired compares it with. It reads the
// parameter because the OwnerList member is declared later and is not yet initialised at that
// point.
TBkHTTPSession::TBkHTTPSession(TBkHTTPCustomSessionList* ownerList, std::string sessionID, std::string clientHost)
    : SessionID(std::move(sessionID)),
      ClientHost(std::move(clientHost)),
      LastAccess(ownerList ? ownerList->CurrentTime() : Now()),
      OwnerList(ownerList) {
    Started();
}

void TBkHTTPSession::Started() {
    if (OwnerList != nullptr && OwnerList->OnSessionStart) OwnerList->OnSessionStart(this);
}

TBkHTTPSession::~TBkHTTPSession() {
    try {
        // Inside a destructor the call reaches this class's own version, not an override in a
        // derived class. EndSession therefore notifies before it deletes.
        NotifySessionEnd();
    } catch (...) {
        // The session goes regardless; nothing can carry the error out of here.
    }
    if (OwnerList != nullptr) OwnerList->DetachSession(this);
}

bool TBkHTTPSession::IsExpired() const {
    if (OwnerList == nullptr) return false;
    // Date-times carry about a microsecond of rounding at today's dates; a
    // difference within 10 microseconds of a whole millisecond counts as that one.
    const double idle = (OwnerList->CurrentTime() - LastAccess) * MSecsPerDay;
    // An idle time of 1000 ms computed as 999.995 becomes 1000.005 and truncates to 1000. With a
    // SessionTimeout of 1000 that is not yet expired; 1001 is.
    const auto wholeMs = static_cast<std::int64_t>(std::trunc(idle + (idle >= 0 ? 0.01 : -0.01)));
    return wholeMs > OwnerList->SessionTimeout;
}

void TBkHTTPSession::NotifySessionEnd() {
    if (OwnerList != nullptr && OwnerList->OnSessionEnd) OwnerList->OnSessionEnd(this);
}

// ---- TBkHTTPDefaultSessionList

TBkHTTPDefaultSessionList::TBkHTTPDefaultSessionList(TComponent* owner) : TBkHTTPCustomSessionList(owner) {
    TLockedSessions(FSessions).Items.reserve(128);
}

TBkHTTPDefaultSessionList::~TBkHTTPDefaultSessionList() {
    try {
        EndAllSessions();
    } catch (...) {
        // An OnSessionEnd handler failed; the remaining sessions are still freed.
        TLockedSessions sessions(FSessions);
        // The failed EndAllSessions released its lock while unwinding, and the session whose
        // handler threw is still listed, so it is freed here too. Clearing OwnerList stops the
        // destructor from firing the event again and from removing entries during this loop.
        for (TBkHTTPSession* session : sessions.Items) {
            session->OwnerList = nullptr;
            delete session;
        }
        sessions.Items.clear();
    }
}

void TBkHTTPDefaultSessionList::EndSession(TBkHTTPSession* session) {
    // Notified while OwnerList is still set, since the event is reached through it. If the handler
    // throws, the session is neither freed nor taken off the list.
    session->NotifySessionEnd();
    // Without this the destructor would notify a second time and detach the session from the list
    // its caller is working on.
    session->OwnerList = nullptr;
    delete session;
}

void TBkHTTPDefaultSessionList::DetachSession(TBkHTTPSession* session) { FSessions.Remove(session); }

void TBkHTTPDefaultSessionList::EndAllSessions() {
    TLockedSessions sessions(FSessions);
    while (!sessions.Items.empty()) {
        EndSession(sessions.Items.back());
        sessions.Items.pop_back();
    }
    // Asks for the memory of a once large list to be given back, then restores the constructor's
    // capacity.
    sessions.Items.shrink_to_fit();
    sessions.Items.reserve(128);
}

void TBkHTTPDefaultSessionList::ExpireSessions(bool allSessions) {
    TLockedSessions sessions(FSessions);
    // Runs from the back so that erasing entry i moves only entries already visited. The test
    // comes before the decrement, so an empty list makes no pass.
    for (std::size_t i = sessions.Items.size(); i-- > 0;) {
        TBkHTTPSession* session = sessions.Items[i];
        if (allSessions || session->IsExpired()) {
            EndSession(session);
            sessions.Items.erase(sessions.Items.begin() + static_cast<std::ptrdiff_t>(i));
        }
    }
}

TBkHTTPSession* TBkHTTPDefaultSessionList::StartNewSession(const std::string& clientHost) {
    // FindSession ignores case, so a candidate that differs from an existing identifier only in
    // case is also drawn again.
    std::string id = MakeSessionID(15);
    while (FindSession(id, clientHost) != nullptr) id = MakeSessionID(15);
    return OpenSession(clientHost, id);
}

TBkHTTPSession* TBkHTTPDefaultSessionList::OpenSession(const std::string& clientHost, const std::string& sessionID) {
    // The constructor fires OnSessionStart, so the handler runs before FindSession can return this
    // session. If it throws, nothing has been added.
    auto* session = new TBkHTTPSession(this, sessionID, clientHost);
    FSessions.Add(session);
    return session;
}

TBkHTTPSession* TBkHTTPDefaultSessionList::FindSession(const std::string& sessionID, const std::string& clientHost) {
    TLockedSessions sessions(FSessions);
    for (TBkHTTPSession* session : sessions.Items) {
        if (SameText(session->SessionID, sessionID) &&
            (clientHost.empty() || SameText(session->ClientHost, clientHost))) {
            // Refreshed under the lock that ExpireSessions also takes, so a pass that follows sees
            // the new time.
            session->LastAccess = CurrentTime();
            return session;
        }
    }
    return nullptr;
}

void TBkHTTPDefaultSessionList::AdoptSession(TBkHTTPSession* session) {
    // OnSessionStart is not fired for a session made without an owner. The session must come from
    // new, because EndSession deletes it.
    if (session->OwnerList == nullptr) session->OwnerList = this;
    FSessions.Add(session);
}

// ---- TBkHTTPSessionCleanerThread

TBkHTTPSessionCleanerThread::TBkHTTPSessionCleanerThread(TBkHTTPCustomSessionList* targetList,
                                                         std::uint32_t interval)
    : TBkThread(false, true), TargetList(targetList), FInterval(interval) {
    SetName("bk-sessions");
}

TBkThreadPtr<TBkHTTPSessionCleanerThread> TBkHTTPSessionCleanerThread::Create(TBkHTTPCustomSessionList* targetList,
                                                                              std::uint32_t interval) {
    TBkThreadPtr<TBkHTTPSessionCleanerThread> thread(new TBkHTTPSessionCleanerThread(targetList, interval));
    // Set before StartRunning, so the first pass already runs at this priority.
    thread->SetPriority(TThreadPriority::tpLowest);
    thread->StartRunning();
    return thread;
}

void TBkHTTPSessionCleanerThread::RunOnce() {
    std::this_thread::sleep_for(std::chrono::milliseconds(FInterval));
    // Terminated() is read after the sleep: a stop 200 ms into a pause of 1000 ms takes effect 800
    // ms later, and that pass ends every session.
    if (TargetList != nullptr) TargetList->ExpireSessions(Terminated());
}

void TBkHTTPSessionCleanerThread::CycleEnded() {
    // Catches sessions added since the last pass; on an empty list it does nothing. TargetList
    // must still exist at this point.
    if (TargetList != nullptr) TargetList->ExpireSessions(true);
    TBkThread::CycleEnded();
}

}  // namespace blinket
