/*
 * Pins the ASCII-only text helpers to exact results at their edges: trimming, case folding,
 * comparing, searching and number grouping, each on literal inputs with no shared state.
 */
#include "platform/rtl/AsciiText.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace blinket {
namespace {

TEST(AsciiText, OnlyControlsAndSpaceAreBlankAndOnlyAsciiLettersHaveCase) {
    // The explicit length 9 keeps the leading NUL in the string; the split literals stop \x1F and
    // \x7F from taking the following a or b as hex digits.
    EXPECT_EQ("a\x7F" "b", AsciiTrim(std::string("\0 \x1F" "a\x7F" "b\t\r\n", 9)));
    EXPECT_EQ("\xA0x\xA0", AsciiTrim("\xA0x\xA0"));  // bytes above 127 are text
    EXPECT_EQ("!a ", AsciiTrimLeft("  !a "));
    EXPECT_EQ("", AsciiTrimRight(" \t "));
    // The characters @ [ ` { sit just outside A-Z and a-z, so a range check off by one would
    // change them.
    EXPECT_EQ("\xE9\xC9@[`{AZ", AsciiUpperCase("\xE9\xC9@[`{az"));
    EXPECT_EQ("\xE9\xC9@[`{az", AsciiLowerCase("\xE9\xC9@[`{AZ"));
    EXPECT_FALSE(AsciiSameText("\xE9", "\xC9"));
    EXPECT_TRUE(AsciiSameText("Host", "hOST"));
    EXPECT_FALSE(AsciiSameText("[", "{"));  // 32 apart, but not letters
}

TEST(AsciiText, PluralCountsInWords) {
    EXPECT_EQ("0 hosts", Plural(0, "host", "hosts"));
    EXPECT_EQ("1 host", Plural(1, "host", "hosts"));
    EXPECT_EQ("2 hosts", Plural(2, "host", "hosts"));
    EXPECT_EQ("1,000,000 entries", Plural(1000000, "entry", "entries"));
    EXPECT_EQ("1 domain is", Plural(1, "domain is", "domains are"));
    EXPECT_EQ("90,531", Grouped(90531));
    EXPECT_EQ("-1,000", Grouped(-1000));
    EXPECT_EQ("999", Grouped(999));
}

TEST(AsciiText, ComparesAndFindsIgnoringCase) {
    struct Case {
        const char* a;
        const char* b;
        int order;
    };
    // "_" (0x5F) sorts before "a" (0x61) but after "A" (0x41), so letters must compare as lower
    // case; \xE9 after "z" needs unsigned bytes.
    const std::vector<Case> cases = {
        {"abc", "ABC", 0}, {"abc", "abd", -1}, {"B", "a", 1}, {"ab", "abc", -1},
        {"", "", 0},       {"_", "a", -1},     {"\xE9", "z", 1},
    };
    for (const Case& c : cases) {
        const int order = AsciiCompareText(c.a, c.b);
        EXPECT_EQ(c.order, (order > 0) - (order < 0)) << c.a << " vs " << c.b;
        EXPECT_EQ(-c.order, (AsciiCompareText(c.b, c.a) > 0) - (AsciiCompareText(c.b, c.a) < 0));
    }
    EXPECT_TRUE(AsciiStartsText("get", "GET / HTTP/1.1"));
    EXPECT_FALSE(AsciiStartsText("GET /x", "GET /"));
    EXPECT_EQ(5u, AsciiFindText("a=1; SID=2; sid=3", "sid"));
    // Offset 7 is inside "SID", so the next match is at 12, counted from the string's start.
    EXPECT_EQ(12u, AsciiFindText("a=1; SID=2; sid=3", "sid", 7));
    EXPECT_EQ(std::string::npos, AsciiFindText("abc", "abcd"));
    EXPECT_EQ(3u, AsciiFindText("abc", "", 3));
    EXPECT_EQ(std::string::npos, AsciiFindText("abc", "", 4));
}

}  // namespace
}  // namespace blinket
