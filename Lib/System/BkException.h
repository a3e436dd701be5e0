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

#include "platform/rtl/Exception.h"

namespace blinket {

template <class Self, class Parent>
class EBkClass : public Parent {
public:
    using Parent::Parent;

    [[noreturn]] static void Raise(const std::string& message) { throw Self(message); }
    static void RaiseIf(bool condition, const std::string& message) {
        if (condition) throw Self(message);
    }
    static void RaiseIfFalse(bool condition, const std::string& message) {
        if (!condition) throw Self(message);
    }
    static void RaiseIfAssigned(const void* reference, const std::string& message) {
        if (reference != nullptr) throw Self(message);
    }
    static void RaiseIfNotAssigned(const void* reference, const std::string& message) {
        if (reference == nullptr) throw Self(message);
    }
    // Raises unless low <= value <= high.
    static void RaiseIfOutOfRange(std::int64_t value, std::int64_t low, std::int64_t high,
                                  const std::string& message) {
        if (value < low || value > high) throw Self(message);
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
