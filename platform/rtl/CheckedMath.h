// Overflow-checked integer arithmetic and index checks: they raise instead of wrapping.
// Public; used wherever sizes, counts and indices are computed.
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <utility>

#include "platform/rtl/Exception.h"

namespace blinket {

template <std::integral T>
T CheckedAdd(T a, T b) {
    T result;
    if (__builtin_add_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}

template <std::integral T>
T CheckedSub(T a, T b) {
    T result;
    if (__builtin_sub_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}

template <std::integral T>
T CheckedMul(T a, T b) {
    T result;
    if (__builtin_mul_overflow(a, b, &result)) throw EIntOverflow();
    return result;
}

// Converts between integer types, raising EIntOverflow when the value does not fit.
template <std::integral To, std::integral From>
To CheckedCast(From value) {
    if (!std::in_range<To>(value)) throw EIntOverflow();
    return static_cast<To>(value);
}

// Raises ERangeError unless 0 <= index < count.
inline void CheckIndex(std::int64_t index, std::int64_t count) {
    if (index < 0 || index >= count)
        throw ERangeError("Index " + std::to_string(index) + " out of range (count " +
                          std::to_string(count) + ")");
}

}  // namespace blinket
