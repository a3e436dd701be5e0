// TScopeEnd: the second half of a begin/end pair (BeginUpdate/EndUpdate, a work
// bracket, an opened write buffer), run when the scope is left, normally or by
// an exception. Left normally, a failing end raises as a call in place would;
// left by an exception, that exception is the one reported and a failure of the
// end is dropped. Not copyable; the thread of its scope.
#pragma once

#include <exception>
#include <functional>

namespace blinket {

class TScopeEnd {
public:
    explicit TScopeEnd(std::function<void()> end) : FEnd(std::move(end)) {}
    ~TScopeEnd() noexcept(false);
    TScopeEnd(const TScopeEnd&) = delete;
    TScopeEnd& operator=(const TScopeEnd&) = delete;

private:
    std::function<void()> FEnd;
    int FUncaught = std::uncaught_exceptions();
};

}  // namespace blinket
