#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "platform/rtl/ScopeEnd.h"

using namespace blinket;

// The end runs however the scope is left; its own failure is raised only when
// no earlier error is leaving the scope (that one stays the one reported),
// also when the scope itself sits in an unwinding destructor.
TEST(ScopeEnd, RunsOnEveryExitAndReportsTheFirstFailure) {
    struct Case {
        const char* what;
        bool bodyFails;
        bool endFails;
        const char* reported;  // nullptr: nothing raised
    };
    const Case cases[] = {
        {"normal exit", false, false, nullptr},
        {"failing end", false, true, "end"},
        {"failing body", true, false, "body"},
        {"both fail", true, true, "body"},
    };
    for (const Case& c : cases) {
        int ends = 0;
        std::string reported;
        try {
            const TScopeEnd end([&] {
                ++ends;
                if (c.endFails) throw std::runtime_error("end");
            });
            if (c.bodyFails) throw std::runtime_error("body");
        } catch (const std::runtime_error& error) {
            reported = error.what();
        }
        EXPECT_EQ(ends, 1) << c.what;
        EXPECT_EQ(reported, c.reported ? c.reported : "") << c.what;
    }

    // Inside a destructor that runs while another error unwinds: the scope is
    // left normally, so the end's failure is raised and caught right there.
    struct Unwinding {
        std::string& Seen;
        ~Unwinding() {
            try {
                const TScopeEnd end([] { throw std::runtime_error("inner end"); });
            } catch (const std::runtime_error& error) {
                Seen = error.what();
            }
        }
    };
    std::string seen, outer;
    try {
        const Unwinding guard{seen};
        throw std::runtime_error("outer");
    } catch (const std::runtime_error& error) {
        outer = error.what();
    }
    EXPECT_EQ(seen, "inner end");
    EXPECT_EQ(outer, "outer");
}
