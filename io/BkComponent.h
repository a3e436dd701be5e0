// TBkComponent: the base of the server, the server I/O handler, the connection
// and the I/O handlers. It sets defaults through one hook (InitDefaults), reports
// status (OnStatus) and work progress (OnWorkBegin/OnWork/OnWorkEnd), forwards
// work reports to a WorkTarget, and holds one use of the socket layer for its
// lifetime. Public.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "platform/rtl/Component.h"
#include "io/BkSocketLayer.h"

namespace blinket {

class TBkComponent;

enum TBkWorkMode { WorkRead = 0, WorkWrite = 1 };

// Status codes reported with NotifyStatus; each has a fixed text (StatusText).
enum TBkStatus {
    StatusResolving = 0,
    StatusConnecting = 1,
    StatusConnected = 2,
    StatusDisconnecting = 3,
    StatusDisconnected = 4,
    StatusText5 = 5,
    StatusText6 = 6,
    StatusText7 = 7,
    StatusText8 = 8
};

using TBkStatusEvent =
    std::function<void(TBkComponent* ASender, TBkStatus AStatus, const std::string& AStatusText)>;
using TWorkBeginEvent =
    std::function<void(TBkComponent* ASender, TBkWorkMode AWorkMode, std::int32_t AWorkCountMax)>;
using TWorkEvent =
    std::function<void(TBkComponent* ASender, TBkWorkMode AWorkMode, std::int32_t AWorkCount)>;
using TWorkEndEvent = std::function<void(TBkComponent* ASender, TBkWorkMode AWorkMode)>;

// The component model's base for the server machinery.
class TBkBaseComponent : public TComponent {
public:
    explicit TBkBaseComponent(TComponent* owner) : TComponent(owner) {}
};

class TBkComponent : public TBkBaseComponent {
public:
    // Calls InitDefaults. Any thread (the component's creator).
    explicit TBkComponent(TComponent* owner = nullptr);
    ~TBkComponent() override;

    // The fixed text of a status code with "%s" filled by arg.
    static std::string StatusText(TBkStatus status, const std::string& arg = {});

    // Formats the code's text and fires OnStatus when set. Thread of the caller
    // (the worker, or the thread that disconnects); no lock.
    void NotifyStatus(TBkStatus status, const std::string& arg = {});

    // Work brackets: OnWorkBegin and OnWorkEnd fire for the outermost bracket of a
    // mode, OnWork with the running total for each report inside one; reports
    // outside a bracket are not counted. With a WorkTarget everything goes there
    // unchanged instead. Owning (worker) thread; no lock.
    virtual void NotifyWorkBegin(TBkWorkMode mode, std::int32_t countMax);
    virtual void NotifyWork(TBkWorkMode mode, std::int32_t count);
    virtual void NotifyWorkEnd(TBkWorkMode mode);

    TBkComponent* WorkTarget() const { return FWorkTarget; }
    // Owning thread. The target is watched: its destruction clears WorkTarget.
    void SetWorkTarget(TBkComponent* target);

    // Nesting level, maximum and running count of a mode (0 outside a bracket).
    std::int32_t WorkLevel(TBkWorkMode mode) const { return FWork[mode].Level; }
    std::int32_t WorkCount(TBkWorkMode mode) const { return FWork[mode].Count; }
    std::int32_t WorkMax(TBkWorkMode mode) const { return FWork[mode].Max; }

    TBkStatusEvent OnStatus;
    TWorkBeginEvent OnWorkBegin;
    TWorkEvent OnWork;
    TWorkEndEvent OnWorkEnd;

protected:
    // Sets this class's defaults. Every constructor calls it; while a constructor
    // runs, the call reaches that class's own override, so an override sets only
    // the fields its class adds and does not call the inherited one.
    virtual void InitDefaults() {}
    void Notification(TComponent* component, TOperation operation) override;

private:
    struct TWorkInfo {
        std::int32_t Level = 0;
        std::int32_t Max = 0;
        std::int32_t Count = 0;
    };

    TBkSocketLayerUse FSocketLayerUse;
    TBkComponent* FWorkTarget = nullptr;
    TWorkInfo FWork[2];
};

}  // namespace blinket
