/*
 * Pins how BkFormat substitutes: %d and %s each take the next value as text, while a placeholder
 * without a value, or with another letter, stays as written.
 */
#include "Lib/System/BkFormat.h"

#include <gtest/gtest.h>

namespace blinket {
namespace {

TEST(BkFormat, FillsPlaceholdersInOrderAndLeavesTheRest) {
    EXPECT_EQ("Invalid Port Range (10 - 5)", BkFormat("Invalid Port Range (%d - %d)", {"10", "5"}));
    EXPECT_EQ("File \"a%d.gif\" not found", BkFormat("File \"%s\" not found", {"a%d.gif"}));  // values are not rescanned
    EXPECT_EQ("1 %d and 100%", BkFormat("%d %d and 100%", {"1"}));
    EXPECT_EQ("%x", BkFormat("%x", {"1"}));
}

}  // namespace
}  // namespace blinket
