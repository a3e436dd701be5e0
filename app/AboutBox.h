// The text of "About Blinket…": what the program is, its version and
// licence, what draws its windows, where it keeps its data and settings, and
// where its documentation is. Any thread.
#pragma once

#include <string>

#include "app/settings/Settings.h"

namespace blinket {

// toolkit: what draws the windows ("Qt 6.4.2", "console").
std::string AboutText(const TSettings& settings, const std::string& toolkit);

}  // namespace blinket
