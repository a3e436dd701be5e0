// TObservable: the change notifications of a model object. A front (or a test)
// subscribes and is told, synchronously and on the UI thread, what changed;
// it then reads the new state from the object. Not thread-safe: UI thread only.
#pragma once

#include <functional>
#include <vector>

#include "platform/ui/UITypes.h"

namespace blinket {

class TObservable {
public:
    using TChangeHandler = std::function<void(const TChange&)>;

    TObservable() = default;
    TObservable(const TObservable&) = delete;
    TObservable& operator=(const TObservable&) = delete;
    virtual ~TObservable() = default;

    // Returns an id for Unsubscribe. A handler may unsubscribe itself or others
    // while being told; handlers added during a notification hear the next one.
    int Subscribe(TChangeHandler handler);
    void Unsubscribe(int id);

protected:
    // EThread outside the UI thread while an application exists.
    void Notify(const TChange& change);
    void Notify(TChangeKind kind, int first = -1, int last = -1) { Notify(TChange{kind, first, last}); }

private:
    struct Subscriber {
        int Id;
        TChangeHandler Handler;
    };
    std::vector<Subscriber> FSubscribers;
    int FNextId = 1;
    int FNotifying = 0;
};

}  // namespace blinket
