/*
 * Turns progress calls into status and work events. Work is counted per mode with a nesting level,
 * so nested begin and end pairs appear as one operation: the outermost begin resets the count and
 * fires OnWorkBegin, and its matching end fires OnWorkEnd. With a work target set, work calls go
 * to that component instead of the counters here, while status calls are not forwarded.
 */
#include "io/BkComponent.h"

#include "platform/rtl/CheckedMath.h"

namespace blinket {

TBkComponent::TBkComponent(TComponent* owner) : TBkBaseComponent(owner) { InitDefaults(); }

TBkComponent::~TBkComponent() = default;

std::string TBkComponent::StatusText(TBkStatus status, const std::string& arg) {
    std::string text;
    switch (status) {
        case StatusResolving: text = "Resolving hostname %s."; break;
        case StatusConnecting: text = "Connecting to %s."; break;
        case StatusConnected: text = "Connected."; break;
        case StatusDisconnecting: text = "Disconnecting."; break;
        case StatusDisconnected: text = "Disconnected."; break;
        default: text = "%s"; break;
    }
    // One placeholder is replaced, so a "%s" inside arg stays as it is; texts without one drop
    // arg.
    const std::size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, arg);
    return text;
}

void TBkComponent::NotifyStatus(TBkStatus status, const std::string& arg) {
    if (OnStatus) OnStatus(this, status, StatusText(status, arg));
}

void TBkComponent::NotifyWorkBegin(TBkWorkMode mode, std::int32_t countMax) {
    if (FWorkTarget != nullptr) {
        FWorkTarget->NotifyWorkBegin(mode, countMax);
        return;
    }
    TWorkInfo& work = FWork[mode];
    if (work.Level == 0) {
        work.Max = countMax;
        work.Count = 0;
        if (OnWorkBegin) OnWorkBegin(this, mode, countMax);
    }
    // Raised after the event, so an exception from OnWorkBegin leaves the level unchanged.
    work.Level = CheckedAdd(work.Level, 1);
}

void TBkComponent::NotifyWork(TBkWorkMode mode, std::int32_t count) {
    if (FWorkTarget != nullptr) {
        FWorkTarget->NotifyWork(mode, count);
        return;
    }
    TWorkInfo& work = FWork[mode];
    if (work.Level == 0) return;
    work.Count = CheckedAdd(work.Count, count);
    // Passes the running total: counts of 5 and then 7 are reported as 5 and 12.
    if (OnWork) OnWork(this, mode, work.Count);
}

void TBkComponent::NotifyWorkEnd(TBkWorkMode mode) {
    if (FWorkTarget != nullptr) {
        FWorkTarget->NotifyWorkEnd(mode);
        return;
    }
    TWorkInfo& work = FWork[mode];
    if (work.Level == 0) return;
    if (--work.Level == 0 && OnWorkEnd) OnWorkEnd(this, mode);
}

// Change the target only outside a begin and end pair, as open levels are not carried over.
void TBkComponent::SetWorkTarget(TBkComponent* target) {
    // The old subscription stays: it may also serve another watch between the
    // same two components (a connection watches its handler), and a stale one
    // only compares pointers.
    FWorkTarget = target;
    // Asks to be told when the target is destroyed, on which Notification clears the pointer.
    if (target != nullptr) FreeNotification(target);
}

void TBkComponent::Notification(TComponent* component, TOperation operation) {
    TBkBaseComponent::Notification(component, operation);
    if (operation == TOperation::opRemove && component == FWorkTarget) FWorkTarget = nullptr;
}

}  // namespace blinket
