// BkFormat: fills the placeholders of the fixed message texts. Public; pure, any
// thread.
#pragma once

#include <initializer_list>
#include <string>

namespace blinket {

// Fills each "%s" or "%d" of a fixed text, in order, with the given values;
// placeholders beyond the values stay as they are.
std::string BkFormat(const std::string& text, std::initializer_list<std::string> values);

}  // namespace blinket
