/*
 * Exercises the HTTP session list: identifiers, look-up, timeout, ending, adoption, throwing
 * handlers, the cleaner thread and concurrent starts. The list tests share a fixture whose list
 * reads the time from a field moved by hand and reports starts and ends into a log of strings. A
 * test opens sessions, advances the clock, triggers an expiry pass and compares the log. Reading
 * the log also empties it, so a comparison covers what happened since the previous read. Clock and
 * log have their own mutexes, because cleaner and worker threads reach them too.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "Lib/Protocols/BkHTTPSession.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using blinket::test::WaitUntil;

namespace {

// 26 lower-case letters, 26 upper-case letters and the digits 1 to 9: 61 characters, the number
// the draw test below counts.
constexpr std::string_view Alphabet = "qwertzuiopasdfghjklyxcvbnmQWERTZUIOPASDFGHJKLYXCVBNM123456789";

// A session list with a hand-moved clock and a record of the session events.
class SessionListFixture : public ::testing::Test {
    // Declared first: the list ends its sessions through them when it goes.
    std::mutex FClockLock, FEventLock;
    TDateTime FNow = EncodeDate(2026, 12, 15) + EncodeTime(7, 0, 0, 0);

protected:
    SessionListFixture() {
        List.Clock = [this] {
            std::lock_guard guard(FClockLock);
            return FNow;
        };
        List.OnSessionStart = [this](TBkHTTPSession* s) { Record("start " + s->SessionID); };
        // Copies the identifier into the log while the session still exists, so the entry can be
        // compared after the session is gone.
        List.OnSessionEnd = [this](TBkHTTPSession* s) { Record("end " + s->SessionID); };
    }

    void Advance(double milliseconds) {
        std::lock_guard guard(FClockLock);
        // TDateTime counts in days, hence the division; a negative argument moves the clock back.
        FNow += milliseconds / MSecsPerDay;
    }
    void Record(const std::string& event) {
        std::lock_guard guard(FEventLock);
        Events.push_back(event);
    }
    std::vector<std::string> TakeEvents() {
        std::lock_guard guard(FEventLock);
        // The swap happens under the lock, so an event recorded by another thread lands in this
        // result or in the next one, not in both.
        return std::exchange(Events, {});
    }

    // Stands before List for the same reason as the mutexes: members go in reverse order, and the
    // list's last end events still need this vector.
    std::vector<std::string> Events;
    TBkHTTPDefaultSessionList List{nullptr};
};

}  // namespace

TEST(MakeSessionID, LengthAndAlphabet) {
    std::set<std::string> seen;
    std::set<char> used;
    for (int i = 0; i < 2000; ++i) {
        const std::string id = MakeSessionID(15);
        ASSERT_EQ(15u, id.size());
        for (char c : id) {
            ASSERT_NE(std::string_view::npos, Alphabet.find(c)) << id;  // never "0"
            used.insert(c);
        }
        seen.insert(id);
    }
    EXPECT_EQ(2000u, seen.size());  // no repeats, even within one clock tick
    // 2000 identifiers of 15 characters are 30000 draws, about 490 for each of the 61 characters,
    // so a missing one means it can't be drawn.
    EXPECT_EQ(61u, used.size());    // every drawn position occurs
    EXPECT_EQ("", MakeSessionID(0));
}

using SessionList = SessionListFixture;

TEST_F(SessionList, StartFindAndCase) {
    TBkHTTPSession* session = List.StartNewSession("127.0.0.1");
    ASSERT_NE(nullptr, session);
    EXPECT_EQ(15u, session->SessionID.size());
    EXPECT_EQ("127.0.0.1", session->ClientHost);
    EXPECT_EQ(&List, session->OwnerList);
    EXPECT_EQ((std::vector<std::string>{"start " + session->SessionID}), TakeEvents());
    EXPECT_EQ(1u, List.SessionCount());

    // Swaps the case of every letter; digits pass through unchanged. The look-up must still find
    // the session.
    std::string otherCase = session->SessionID;
    for (char& c : otherCase) c = std::isupper(static_cast<unsigned char>(c)) ? std::tolower(c) : std::toupper(c);
    EXPECT_EQ(session, List.FindSession(otherCase, "127.0.0.1"));
    // A given host must match the session's own; an empty host, as in the next line, leaves the
    // host unchecked.
    EXPECT_EQ(nullptr, List.FindSession(session->SessionID, "127.0.0.2"));
    EXPECT_EQ(session, List.FindSession(session->SessionID, ""));
    EXPECT_EQ(nullptr, List.FindSession("unknown", ""));

    TBkHTTPSession* opened = List.OpenSession("10.0.0.1", "given-id");
    EXPECT_EQ("given-id", opened->SessionID);
    EXPECT_EQ(opened, List.FindSession("GIVEN-ID", "10.0.0.1"));
}

TEST_F(SessionList, ExpiryIsStrictlyAfterTheTimeout) {
    List.SessionTimeout = 1000;
    TBkHTTPSession* session = List.OpenSession("h", "s");
    // Idle for exactly the timeout of 1000 ms: the session stays, even through an expiry pass.
    Advance(1000);
    EXPECT_FALSE(session->IsExpired());
    List.ExpireSessions(false);
    EXPECT_EQ(1u, List.SessionCount());

    Advance(1);
    EXPECT_TRUE(session->IsExpired());

    // Finding a session counts as using it.
    EXPECT_EQ(session, List.FindSession("s", "h"));
    EXPECT_FALSE(session->IsExpired());
    // Counted from the look-up above, which renewed the last access, so 1001 ms are needed again.
    Advance(1001);
    // Drops the start event, so that the comparison below sees the end event alone.
    TakeEvents();
    List.ExpireSessions(false);
    EXPECT_EQ(0u, List.SessionCount());
    EXPECT_EQ((std::vector<std::string>{"end s"}), TakeEvents());

    TBkHTTPSession* future = List.OpenSession("h", "f");
    Advance(-5000);  // last used "in the future": never expired
    EXPECT_FALSE(future->IsExpired());
}

TEST_F(SessionList, EndingAndFreeing) {
    List.ExpireSessions(true);
    List.EndAllSessions();
    EXPECT_TRUE(TakeEvents().empty());  // nothing to end, nothing fired

    List.OpenSession("h", "a");
    TBkHTTPSession* b = List.OpenSession("h", "b");
    List.OpenSession("h", "c");
    TakeEvents();

    // The destructor itself takes the session out of the list and fires the end handler; b must
    // not be used after this.
    delete b;  // freed by the application: leaves the list, ends once
    EXPECT_EQ(2u, List.SessionCount());
    EXPECT_EQ(nullptr, List.FindSession("b", ""));
    EXPECT_EQ((std::vector<std::string>{"end b"}), TakeEvents());

    List.EndAllSessions();  // last first
    EXPECT_EQ((std::vector<std::string>{"end c", "end a"}), TakeEvents());
    EXPECT_EQ(0u, List.SessionCount());
}

TEST_F(SessionList, AdoptedSessions) {
    // Plain constructor: no identifier, LastAccess at the zero point.
    auto* adopted = new TBkHTTPSession(&List);
    // The start event comes from the constructor, before AdoptSession is called, and carries the
    // empty identifier.
    EXPECT_EQ((std::vector<std::string>{"start "}), TakeEvents());
    EXPECT_EQ(0, adopted->LastAccess);
    List.SessionTimeout = 60000;
    List.AdoptSession(adopted);
    List.AdoptSession(adopted);  // already present: kept once
    EXPECT_EQ(1u, List.SessionCount());
    // Adopting did not renew LastAccess, so the idle time runs from zero to the fixture's clock,
    // far beyond the 60000 ms allowed.
    List.ExpireSessions(false);  // long idle: expired at the next pass
    EXPECT_EQ(0u, List.SessionCount());

    auto* orphan = new TBkHTTPSession(nullptr, "o", "h");
    EXPECT_FALSE(orphan->IsExpired());  // no list, no timeout
    List.AdoptSession(orphan);
    // Adoption also sets the owner, which was null until now.
    EXPECT_EQ(&List, orphan->OwnerList);
    EXPECT_EQ(orphan, List.FindSession("o", "h"));
}

TEST_F(SessionList, FailingHandlers) {
    List.OnSessionStart = [](TBkHTTPSession*) { throw std::runtime_error("no"); };
    EXPECT_THROW(List.StartNewSession("h"), std::runtime_error);
    EXPECT_EQ(0u, List.SessionCount());  // not added

    List.OnSessionStart = nullptr;
    List.OpenSession("h", "x");
    List.OnSessionEnd = [](TBkHTTPSession*) { throw std::runtime_error("end failed"); };
    // The session whose end handler threw stays in the list, as the look-up from the other thread
    // shows.
    EXPECT_THROW(List.EndAllSessions(), std::runtime_error);
    // The lock was released: the list still answers from this and other threads.
    std::thread other([this] { EXPECT_NE(nullptr, List.FindSession("x", "")); });
    other.join();
    // The list still holds "x" and will end it on destruction; clearing the handler keeps the
    // throw out of that path.
    List.OnSessionEnd = nullptr;
}

TEST_F(SessionList, CleanerExpiresIdleSessionsAndEndsTheRestWhenStopped) {
    List.SessionTimeout = 1000;
    List.OpenSession("h", "idle");
    List.OpenSession("h", "busy");
    TakeEvents();
    auto cleaner = TBkHTTPSessionCleanerThread::Create(&List, 10);
    EXPECT_EQ(TThreadPriority::tpLowest, cleaner->Priority());

    Advance(1500);
    List.FindSession("busy", "h");
    // The pass runs on the cleaner's own thread, so the test polls for the result instead of
    // checking at once.
    ASSERT_TRUE(WaitUntil([this] { return List.SessionCount() == 1; }));
    EXPECT_EQ(nullptr, List.FindSession("idle", ""));
    EXPECT_EQ((std::vector<std::string>{"end idle"}), TakeEvents());

    cleaner->SetPriority(TThreadPriority::tpNormal);
    // Returns once the thread has finished, so the count and the log can be checked without
    // polling.
    cleaner->TerminateAndWaitFor();
    EXPECT_EQ(0u, List.SessionCount());
    EXPECT_EQ((std::vector<std::string>{"end busy"}), TakeEvents());
}

TEST_F(SessionList, ManyWorkersStartSessionsAtOnce) {
    constexpr int Threads = 8, PerThread = 50;
    std::vector<std::thread> workers;
    for (int t = 0; t < Threads; ++t)
        workers.emplace_back([this, t] {
            for (int i = 0; i < PerThread; ++i) {
                TBkHTTPSession* s = List.StartNewSession("10.0.0." + std::to_string(t));
                // Runs while other workers insert: a worker must get back its own session,
                // whatever the others add meanwhile.
                EXPECT_EQ(s, List.FindSession(s->SessionID, s->ClientHost));
            }
        });
    for (auto& w : workers) w.join();
    EXPECT_EQ(static_cast<std::size_t>(Threads * PerThread), List.SessionCount());
    List.EndAllSessions();
    // 8 workers times 50 sessions make 400, with one start and one end event each: 800.
    EXPECT_EQ(static_cast<std::size_t>(2 * Threads * PerThread), TakeEvents().size());
}
