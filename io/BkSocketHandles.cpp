/*
 * Has the base collection make its items as TBkSocketHandle through a factory function, and gives
 * each binding added here the default port.
 */
#include "io/BkSocketHandles.h"

namespace blinket {

TBkSocketHandles::TBkSocketHandles(TComponent* owner)
    : TCollection([](TCollection* collection) -> std::unique_ptr<TCollectionItem> {
          return std::make_unique<TBkSocketHandle>(collection);
      }),
      FOwner(owner) {}

TBkSocketHandle* TBkSocketHandles::Add() {
    auto* binding = static_cast<TBkSocketHandle*>(TCollection::Add());
    binding->Port = DefaultPort;
    return binding;
}

}  // namespace blinket
