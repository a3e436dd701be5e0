// Warn: one line for the user on stderr, "blinket: " and the text, written at
// once (stderr may be a pipe that a test or a service manager reads). Any
// thread.
#pragma once

#include <string>

namespace blinket {

void Warn(const std::string& text);

}  // namespace blinket
