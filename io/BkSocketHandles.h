// TBkSocketHandles: the server's collection of bindings (TBkSocketHandle), each
// created with the collection's DefaultPort. Public; the thread that configures
// the server (UI thread); no lock.
#pragma once

#include <cstdint>

#include "platform/rtl/Collection.h"
#include "io/BkSocketHandle.h"

namespace blinket {

class TBkSocketHandles : public TCollection {
public:
    explicit TBkSocketHandles(TComponent* owner = nullptr);

    TComponent* Owner() const { return FOwner; }

    // A new binding at the end with Port = DefaultPort.
    TBkSocketHandle* Add();
    TBkSocketHandle* Items(int index) const { return ItemAs<TBkSocketHandle>(index); }

    std::int32_t DefaultPort = 0;

private:
    TComponent* FOwner;
};

}  // namespace blinket
