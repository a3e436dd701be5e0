// The root of the server machinery's exceptions. Every EBk class gets the
// class-level guards (raise this class when a condition holds) by deriving
// through EBkClass<Self, Parent>:
//
//   class EBkReadTimeout : public EBkClass<EBkReadTimeout, EBkException> {
//   public: using EBkClass::EBkClass; };
//   EBkReadTimeout::RaiseIf(elapsed >= limit, "Read Timeout");
//
// Public; any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "platform/rtl/Exception.h"

namespace blinket {

template <class Self, class Parent>
class EBkClass : public Parent {
public:
    using Parent::Parent;

    [[noreturn]] static void Raise(const std::string& message) { throw Self(message); }
    // The guards take a view: the message becomes a string only when raised,
    // so a guard that holds costs no allocation on a hot path.
    static void RaiseIf(bool condition, std::string_view message) {
        if (condition) throw Self(std::string(message));
    }
    static void RaiseIfFalse(bool condition, std::string_view message) {
        if (!condition) throw Self(std::string(message));
    }
    static void RaiseIfAssigned(const void* reference, std::string_view message) {
        if (reference != nullptr) throw Self(std::string(message));
    }
    static void RaiseIfNotAssigned(const void* reference, std::string_view message) {
        if (reference == nullptr) throw Self(std::string(message));
    }
    // Raises unless low <= value <= high.
    static void RaiseIfOutOfRange(std::int64_t value, std::int64_t low, std::int64_t high,
                                  std::string_view message) {
        if (value < low || value > high) throw Self(std::string(message));
    }
};

class EBkExceptionBase : public EBkClass<EBkExceptionBase, Exception> {
public:
    using EBkClass::EBkClass;
};

class EBkException : public EBkClass<EBkException, EBkExceptionBase> {
public:
    using EBkClass::EBkClass;
};

// Above the quiet end-of-connection errors; handled only as its subclasses.
class EBkSilentException : public EBkClass<EBkSilentException, EBkException> {
public:
    using EBkClass::EBkClass;
};

}  // namespace blinket
