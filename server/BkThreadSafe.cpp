#include "server/BkThreadSafe.h"

#include "platform/rtl/CheckedMath.h"

namespace blinket {

namespace {
// BasicLockable view of a TBkThreadSafe, for lock_guard.
struct Locked {
    explicit Locked(TBkThreadSafe& target) : Target(target) { Target.Lock(); }
    ~Locked() { Target.Unlock(); }
    TBkThreadSafe& Target;
};
}  // namespace

std::int32_t TBkThreadSafeInteger::Value() {
    Locked guard(*this);
    return FValue;
}

void TBkThreadSafeInteger::SetValue(std::int32_t value) {
    Locked guard(*this);
    FValue = value;
}

std::int32_t TBkThreadSafeInteger::AddOne() {
    Locked guard(*this);
    const std::int32_t before = FValue;
    FValue = CheckedAdd<std::int32_t>(FValue, 1);
    return before;
}

std::int32_t TBkThreadSafeInteger::SubtractOne() {
    Locked guard(*this);
    const std::int32_t before = FValue;
    FValue = CheckedSub<std::int32_t>(FValue, 1);
    return before;
}

}  // namespace blinket
