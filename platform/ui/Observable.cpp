#include "platform/ui/Observable.h"

#include "platform/rtl/ScopeEnd.h"
#include "platform/ui/Application.h"

#include <algorithm>

namespace blinket {

int TObservable::Subscribe(TChangeHandler handler) {
    const int id = FNextId++;
    FSubscribers.push_back(Subscriber{id, std::move(handler)});
    return id;
}

void TObservable::Unsubscribe(int id) {
    for (Subscriber& s : FSubscribers)
        if (s.Id == id) s.Handler = nullptr;
    if (FNotifying == 0)
        std::erase_if(FSubscribers, [](const Subscriber& s) { return !s.Handler; });
}

void TObservable::Notify(const TChange& change) {
    // Every change of a control passes here: one from a worker would race the front.
    if (Application != nullptr) Application->CheckUIThread("A change notification");
    ++FNotifying;
    // The outermost notification drops who unsubscribed meanwhile.
    const TScopeEnd done([this] {
        if (--FNotifying == 0) std::erase_if(FSubscribers, [](const Subscriber& s) { return !s.Handler; });
    });
    // By index and with a fixed count: handlers may subscribe or unsubscribe.
    const std::size_t count = FSubscribers.size();
    for (std::size_t i = 0; i < count; ++i) {
        if (!FSubscribers[i].Handler) continue;
        TChangeHandler handler = FSubscribers[i].Handler;
        handler(change);
    }
}

}  // namespace blinket
