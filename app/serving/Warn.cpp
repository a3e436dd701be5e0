/*
 * Prints a prefixed stderr line; percent signs in the text stay literal.
 */
#include "app/serving/Warn.h"

#include <cstdio>

namespace blinket {

void Warn(const std::string& text) {
    std::fprintf(stderr, "blinket: %s\n", text.c_str());
    std::fflush(stderr);
}

}  // namespace blinket
