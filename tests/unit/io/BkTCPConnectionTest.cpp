/*
 * Checks that Disconnect can be called again from the events it fires itself, without hanging and
 * without firing them twice. A worker thread makes the outer call, so that a hang shows up as a
 * test failure and does not block the whole run.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/BkTCPConnection.h"
#include "tests/support/ScriptedIOHandler.h"
#include "tests/support/WaitUntil.h"

using namespace blinket;
using namespace blinket::test;

TEST(BkTCPConnectionDisconnect, AnEventHandlerMayDisconnectTheSameConnection) {
    // Shared, not on the stack: were the disconnecting thread stuck, it would
    // be left behind holding these.
    struct State {
        TScriptedConnection Peer;
        std::vector<std::string> Statuses;
        int Disconnected = 0;
        std::atomic<bool> Returned{false};
    };
    auto state = std::make_shared<State>();
    TBkTCPConnection& connection = state->Peer.Connection;
    // A raw pointer, because a shared one stored inside the state it points to would keep that
    // state alive for good.
    connection.OnStatus = [raw = state.get()](TBkComponent*, TBkStatus, const std::string& text) {
        raw->Statuses.push_back(text);
        raw->Peer.Connection.Disconnect(false);
    };
    connection.OnDisconnected = [raw = state.get()](TBkTCPConnection*) {
        ++raw->Disconnected;
        raw->Peer.Connection.Disconnect(true);
    };

    // The worker holds its own share of the state, which stays valid if the thread is detached
    // below.
    std::thread worker([state] {
        state->Peer.Connection.Disconnect(true);
        state->Returned = true;
    });
    if (!WaitUntil([&] { return state->Returned.load(); })) {
        worker.detach();
        FAIL() << "Disconnect called from its own events never returned";
    }
    worker.join();
    EXPECT_EQ(1, state->Disconnected);
    EXPECT_EQ((std::vector<std::string>{"Disconnecting.", "Disconnected."}), state->Statuses);
    EXPECT_FALSE(state->Peer.Handler->IsOpen());

    // Closed: a further Disconnect fires nothing.
    connection.Disconnect(false);
    EXPECT_EQ(1, state->Disconnected);
}
