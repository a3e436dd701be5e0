#include "platform/rtl/ScopeEnd.h"

namespace blinket {

TScopeEnd::~TScopeEnd() noexcept(false) {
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

}  // namespace blinket
