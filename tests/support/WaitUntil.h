// Test support: wait on a condition, never on a bare sleep. The deadline is
// generous so that a slow run (sanitizers, shared cores) only waits longer and
// never fails for being slow. Any thread.
#pragma once

#include <chrono>
#include <functional>

namespace blinket::test {

inline constexpr std::chrono::seconds kWaitDeadline{60};

// Polls condition every millisecond until it holds (true) or the deadline has
// passed (false).
bool WaitUntil(const std::function<bool()>& condition, std::chrono::milliseconds deadline = kWaitDeadline);

}  // namespace blinket::test
