// TScopeEnd: the second half of a begin/end pair (BeginUpdate/EndUpdate, a work
// bracket, an opened write buffer), run when the scope is left, normally or by
// an exception. Left normally, a failing end raises as a call in place would;
// left by an exception, that exception is the one reported and a failure of the
// end is dropped. Not copyable; the thread of its scope. A template on the end
// itself, so the end is called directly (several per request), not through a
// type-erased function.
#pragma once

#include <exception>
#include <utility>

namespace blinket {

template <typename End>
class TScopeEnd {
public:
    explicit TScopeEnd(End end) : FEnd(std::move(end)) {}
    ~TScopeEnd() noexcept(false) {
        if (std::uncaught_exceptions() == FUncaught) {
            FEnd();
            return;
        }
        try {
            FEnd();
        } catch (...) {
            // The scope is left by an earlier error; that one is reported, and a
            // second one cannot leave a destructor during unwinding.
        }
    }
    TScopeEnd(const TScopeEnd&) = delete;
    TScopeEnd& operator=(const TScopeEnd&) = delete;

private:
    End FEnd;
    int FUncaught = std::uncaught_exceptions();
};

}  // namespace blinket
