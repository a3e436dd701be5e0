/*
 * Tests what components share: the reporting of work and status through handlers, the passing on
 * of work events to another component, and the use count of the socket layer. Work events count
 * only between a begin and its matching end, separately for reading and writing. WorkLog turns the
 * events into text, so a test can compare their whole order at once. The socket layer's count is
 * shared by the process and rises with each live component or buffer.
 */
#include "io/BkComponent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "io/BkBuffer.h"

using namespace blinket;

namespace {

// Every work event as text, e.g. "begin 0 10", "work 0 4", "end 0".
struct WorkLog {
    std::vector<std::string> Events;
    // Modes are logged as numbers: WorkRead appears as 0 and WorkWrite as 1.
    void Watch(TBkComponent& component) {
        component.OnWorkBegin = [this](TBkComponent*, TBkWorkMode mode, std::int32_t max) {
            Events.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
        };
        component.OnWork = [this](TBkComponent*, TBkWorkMode mode, std::int32_t count) {
            Events.push_back("work " + std::to_string(mode) + " " + std::to_string(count));
        };
        component.OnWorkEnd = [this](TBkComponent*, TBkWorkMode mode) {
            Events.push_back("end " + std::to_string(mode));
        };
    }
};

}  // namespace

TEST(BkComponent, WorkIsCountedInsideTheOutermostBracketOnly) {
    TBkComponent component;
    WorkLog log;
    log.Watch(component);
    component.NotifyWork(WorkRead, 5);  // outside a bracket: not counted
    component.NotifyWorkBegin(WorkRead, 10);
    component.NotifyWork(WorkRead, 4);
    component.NotifyWorkBegin(WorkRead, 99);  // nested: no second begin
    // OnWork reports the running total, not the step: 4 and then 4 + 3 = 7.
    component.NotifyWork(WorkRead, 3);
    component.NotifyWork(WorkWrite, 8);  // the other mode has no bracket open
    component.NotifyWorkEnd(WorkRead);
    // The nested begin raised the level to 2 and this end lowered it to 1, so no end event has
    // been fired yet.
    EXPECT_EQ(component.WorkLevel(WorkRead), 1);
    component.NotifyWorkEnd(WorkRead);
    // The level stays at 0. If it fell to -1, the next begin would not count as the outermost one.
    component.NotifyWorkEnd(WorkRead);  // unbalanced end is ignored
    EXPECT_EQ(log.Events,
              (std::vector<std::string>{"begin 0 10", "work 0 4", "work 0 7", "end 0"}));
    EXPECT_EQ(component.WorkLevel(WorkRead), 0);
}

TEST(BkComponent, WorkTargetReceivesEverythingUntilItIsDestroyed) {
    TBkComponent source;
    auto target = std::make_unique<TBkComponent>();
    WorkLog sourceLog, targetLog;
    sourceLog.Watch(source);
    targetLog.Watch(*target);
    source.SetWorkTarget(target.get());
    source.NotifyWorkBegin(WorkWrite, 3);
    source.NotifyWork(WorkWrite, 3);
    source.NotifyWorkEnd(WorkWrite);
    // The events go to the target instead of the source, not to both.
    EXPECT_TRUE(sourceLog.Events.empty());
    EXPECT_EQ(targetLog.Events, (std::vector<std::string>{"begin 1 3", "work 1 3", "end 1"}));
    target.reset();
    // The target's destruction clears the source's pointer, which would otherwise dangle at the
    // next event. The source then reports to its own handlers again.
    EXPECT_EQ(source.WorkTarget(), nullptr);
    source.NotifyWorkBegin(WorkWrite, 1);
    EXPECT_EQ(sourceLog.Events, std::vector<std::string>{"begin 1 1"});
}

TEST(BkComponent, StatusTextsAreFilledAndFired) {
    TBkComponent component;
    std::vector<std::string> texts;
    component.OnStatus = [&](TBkComponent* sender, TBkStatus, const std::string& text) {
        EXPECT_EQ(sender, &component);
        texts.push_back(text);
    };
    component.NotifyStatus(StatusDisconnecting);
    component.NotifyStatus(StatusDisconnected);
    // The argument is put into the fixed text for this status, whereas StatusText6 has no wording
    // of its own and passes the argument on unchanged.
    component.NotifyStatus(StatusResolving, "example.org");
    component.NotifyStatus(StatusText6, "free text");
    EXPECT_EQ(texts, (std::vector<std::string>{"Disconnecting.", "Disconnected.",
                                               "Resolving hostname example.org.", "free text"}));
}

TEST(BkComponent, SocketLayerStaysStartedWhileAnyUserExists) {
    // The counts below are exact, so nothing else in the process may hold the layer when this test
    // begins.
    ASSERT_EQ(TBkSocketLayer::UsageCount(), 0) << "another test leaked a component or buffer";
    EXPECT_FALSE(TBkSocketLayer::Started());
    auto* first = new TBkComponent();
    EXPECT_TRUE(TBkSocketLayer::Started());
    new TBkComponent(first);  // owned by the first
    auto buffer = std::make_unique<TBkBuffer>();
    // Two components and one buffer; the buffer counts as a user too.
    EXPECT_EQ(TBkSocketLayer::UsageCount(), 3);
    // Deleting the owner also deletes the component it owns, so the count falls by two and the
    // buffer alone keeps the layer started.
    delete first;  // takes the owned one with it
    EXPECT_TRUE(TBkSocketLayer::Started());
    EXPECT_EQ(TBkSocketLayer::UsageCount(), 1);
    buffer.reset();
    EXPECT_FALSE(TBkSocketLayer::Started());
}
