// TMaybeOwned<T>: a pointer that owns what it points at only when handed a
// std::unique_ptr: Own takes ownership, Refer only points. Whatever was owned
// before goes when the holder is pointed elsewhere or destroyed, after the
// holder has let go of it, so that a notification its destruction sends back
// finds the holder empty. The one form of "owned when told". Not thread-safe.
#pragma once

#include <memory>
#include <utility>

namespace blinket {

template <class T>
class TMaybeOwned {
public:
    TMaybeOwned() = default;
    TMaybeOwned(const TMaybeOwned&) = delete;
    TMaybeOwned& operator=(const TMaybeOwned&) = delete;
    ~TMaybeOwned() { Replace(nullptr, nullptr); }

    T* Get() const { return FPointer; }
    bool Owns() const { return FOwned != nullptr; }

    // Points at value without owning it; the value it points at already stays
    // as it is, owned or not.
    void Refer(T* value) { Replace(value, nullptr); }
    // Points at value and owns it (also when it pointed at it already).
    void Own(std::unique_ptr<T> value) {
        T* pointer = value.get();
        Replace(pointer, std::move(value));
    }
    // Lets go of the pointer without destroying it: it is being destroyed elsewhere.
    void Forget() {
        static_cast<void>(FOwned.release());
        FPointer = nullptr;
    }

private:
    void Replace(T* value, std::unique_ptr<T> owned) {
        if (value == FPointer) {
            if (owned != nullptr) {
                static_cast<void>(FOwned.release());
                FOwned = std::move(owned);
            }
            return;
        }
        std::unique_ptr<T> previous = std::move(FOwned);
        FPointer = nullptr;
        previous.reset();
        FPointer = value;
        FOwned = std::move(owned);
    }

    T* FPointer = nullptr;
    std::unique_ptr<T> FOwned;
};

}  // namespace blinket
