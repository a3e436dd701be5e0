/*
 * Implements a counter whose reads and changes each hold one lock throughout, so steps from
 * several threads cannot interleave.
 */
#include "server/BkThreadSafe.h"

#include "platform/rtl/CheckedMath.h"

namespace blinket {

std::int32_t TBkThreadSafeInteger::Value() {
    const TCriticalSection::TLock guard(FCriticalSection);
    return FValue;
}

void TBkThreadSafeInteger::SetValue(std::int32_t value) {
    const TCriticalSection::TLock guard(FCriticalSection);
    FValue = value;
}

std::int32_t TBkThreadSafeInteger::AddOne() {
    const TCriticalSection::TLock guard(FCriticalSection);
    const std::int32_t before = FValue;
    // At 2147483647 CheckedAdd raises before the assignment, so FValue stays as it was.
    FValue = CheckedAdd<std::int32_t>(FValue, 1);
    return before;
}

std::int32_t TBkThreadSafeInteger::SubtractOne() {
    const TCriticalSection::TLock guard(FCriticalSection);
    const std::int32_t before = FValue;
    FValue = CheckedSub<std::int32_t>(FValue, 1);
    // Going from 1 to 0 returns 1.
    return before;
}

}  // namespace blinket
