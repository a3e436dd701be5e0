/*
 * Checks the life of a server context and the hooks its task steps call. The first test follows a
 * context from joining a list to leaving it, together with the connection it owns. The second runs
 * the start, run and end steps, first without handlers and then with handlers that log their
 * calls.
 */
#include "server/BkContext.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/BkIOHandlerStack.h"

using namespace blinket;

namespace {

// A connection that says when it goes.
class WatchedConnection : public TBkTCPConnection {
public:
    // The flag belongs to the test and must outlive the connection, because the destructor writes
    // through this pointer.
    explicit WatchedConnection(bool* freed) : FFreed(freed) {}
    ~WatchedConnection() override { *FFreed = true; }

private:
    bool* FFreed;
};

}  // namespace

TEST(Context, JoinsItsListAndLeavesItWhenDestroyedFreeingTheConnection) {
    TBkContextList list;
    // Destruction has to work both with the connection still open and after an explicit
    // Disconnect, so both cases run against the same list.
    for (const bool disconnectedFirst : {false, true}) {
        SCOPED_TRACE(disconnectedFirst);
        bool freed = false;
        auto connection = std::make_unique<WatchedConnection>(&freed);
        auto* handler = new TBkIOHandlerStack();
        handler->OpenIO();
        connection->SetIOHandler(std::unique_ptr<TBkIOHandler>(handler));
        auto context = std::make_unique<TBkContext>(std::move(connection), nullptr, &list);
        EXPECT_TRUE(list.Contains(context.get()));
        EXPECT_EQ(context->RegisteredIn(), &list);
        if (disconnectedFirst) context->ClientConnection()->Disconnect(false);
        context.reset();
        EXPECT_EQ(list.Count(), 0u);
        EXPECT_TRUE(freed);
    }
}

TEST(Context, TaskStepsCallTheWiredHandlers) {
    TBkContext context(nullptr, nullptr, nullptr);
    // Without a run handler it runs on until something stops its thread.
    EXPECT_TRUE(context.RunTask());
    // The start and end handlers are still unset, and both steps must cope with that.
    context.TaskStarting();
    context.TaskEnded();

    std::vector<std::string> calls;
    int runs = 0;
    context.StartHandler = [&](TBkContext* c) {
        EXPECT_EQ(c, &context);
        calls.push_back("start");
    };
    context.RunHandler = [&](TBkContext*) {
        calls.push_back("run");
        // The first call gives 1 < 2, true, and the second 2 < 2, false, which RunTask passes on
        // as its own result.
        return ++runs < 2;
    };
    context.EndHandler = [&](TBkContext*) { calls.push_back("end"); };
    context.TaskStarting();
    EXPECT_TRUE(context.RunTask());
    EXPECT_FALSE(context.RunTask());
    context.TaskEnded();
    EXPECT_EQ(calls, (std::vector<std::string>{"start", "run", "run", "end"}));
}
