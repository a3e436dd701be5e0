/*
 * Pins the edge cases of the small helpers other code builds on: tick differences, trimming and
 * case, byte conversion, number parsing and cutting text at a delimiter. The last test covers the
 * guards of the exception classes, with a class of its own to tell parent from child. The tests
 * share no state, so their order does not matter.
 */
#include <gtest/gtest.h>

#include "Lib/System/BkException.h"
#include "Lib/System/BkGlobal.h"

using namespace blinket;

// Across the wrap the result is one tick less than unsigned subtraction would give: from
// 4294967290 to 5 it is 5 + 5 = 10, not 11.
TEST(BkGlobal, TickDiffHandlesTheWrap) {
    struct Case {
        std::uint32_t older, newer, elapsed;
    } cases[] = {
        {100, 150, 50},
        {7, 7, 0},
        {4294967295u, 4294967295u, 0},
        {4294967290u, 5, 10},        // (4294967295 - older) + newer
        {4294967295u, 0, 0},         // the documented formula, not modular arithmetic
        {1, 0, 4294967294u},
    };
    for (const auto& c : cases)
        EXPECT_EQ(c.elapsed, BkTickDiff(c.older, c.newer)) << c.older << " -> " << c.newer;
    const std::uint32_t start = BkTickCount();
    EXPECT_LT(BkTicksSince(start), 60000u);
}

TEST(BkGlobal, TextHelpers) {
    // The literal is split because a hex escape takes every hex digit after it: unsplit, \x01a
    // would be the single character 0x1A. Trimming removes control characters as well as spaces.
    EXPECT_EQ("a b", Trim(" \t\x01" "a b\r\n "));
    EXPECT_EQ("a \t", TrimLeft("  a \t"));
    EXPECT_EQ("  a", TrimRight("  a \t"));
    EXPECT_EQ("", Trim("   "));
    EXPECT_EQ("\xE9X", UpperCase("\xE9x"));  // ASCII only
    EXPECT_EQ("abc-1", LowerCase("AbC-1"));
    EXPECT_TRUE(SameText("Content-Type", "CONTENT-type"));
    EXPECT_FALSE(SameText("abc", "abcd"));
    EXPECT_TRUE(StartsText("GET", "get /"));
    EXPECT_EQ(4u, FindText("abc=DEF", "def"));

    const TBkBytes bytes = ToBytes(std::string("a\0b", 3));
    EXPECT_EQ(3u, bytes.size());
    EXPECT_EQ(std::string("a\0b", 3), BytesToString(bytes));
    // A count beyond the end is cut to what is left, and a start beyond the end gives an empty
    // string.
    EXPECT_EQ("b", BytesToString(bytes, 2, 5));
    EXPECT_EQ("", BytesToString(bytes, 9));
}

// The whole text must be a number within range, or the default comes back: 2147483648 is one too
// many for 32 bits and gives -1, while the 64-bit variant accepts it.
TEST(BkGlobal, DecimalParsingWithDefault) {
    struct Case {
        const char* text;
        std::int32_t expected;
    } cases[] = {
        {"42", 42}, {"-7", -7}, {"+5", 5}, {"", -1}, {" 1", -1}, {"1x", -1},
        {"2147483647", 2147483647}, {"2147483648", -1}, {"+-1", -1}, {"0x10", -1},
    };
    for (const auto& c : cases) EXPECT_EQ(c.expected, StrToIntDef(c.text, -1)) << c.text;
    EXPECT_EQ(2147483648LL, StrToInt64Def("2147483648", 0));
}

// Fetch removes what it returns, together with the delimiter, from its argument. Without a
// delimiter it returns all the text and leaves the argument empty, so the third call yields
// HTTP/1.1 and the fourth nothing.
TEST(BkGlobal, FetchCutsAtTheDelimiter) {
    std::string text = "GET /x HTTP/1.1";
    EXPECT_EQ("GET", Fetch(text, " "));
    EXPECT_EQ("/x HTTP/1.1", text);
    EXPECT_EQ("/x", Fetch(text, " "));
    EXPECT_EQ("HTTP/1.1", Fetch(text, " "));
    EXPECT_EQ("", text);
    EXPECT_EQ("", Fetch(text, " "));
    EXPECT_EQ("a", TextBefore("a=b=c", "="));
    EXPECT_EQ("b=c", TextAfter("a=b=c", "="));
    EXPECT_EQ("", TextAfter("abc", "="));
}

namespace {
// Passing itself as the template argument is what lets the inherited guards throw this class
// rather than its parent.
class EBkTestError : public EBkClass<EBkTestError, EBkException> {
public:
    using EBkClass::EBkClass;
};
}  // namespace

TEST(BkException, ClassLevelGuardsRaiseTheirOwnClass) {
    EXPECT_NO_THROW(EBkTestError::RaiseIf(false, "x"));
    EXPECT_THROW(EBkTestError::RaiseIf(true, "x"), EBkTestError);
    EXPECT_THROW(EBkTestError::RaiseIfFalse(false, "x"), EBkTestError);
    int value = 0;
    EXPECT_THROW(EBkTestError::RaiseIfAssigned(&value, "x"), EBkTestError);
    EXPECT_THROW(EBkTestError::RaiseIfNotAssigned(nullptr, "x"), EBkTestError);
    // Both bounds belong to the range: 5 passes for 0 to 5, and 6 raises.
    EXPECT_NO_THROW(EBkTestError::RaiseIfOutOfRange(5, 0, 5, "x"));
    EXPECT_THROW(EBkTestError::RaiseIfOutOfRange(6, 0, 5, "x"), EBkTestError);
    // The parent's guards raise the parent, and every class is rooted in Exception.
    try {
        EBkException::RaiseIf(true, "general");
    } catch (const EBkTestError&) {
        FAIL() << "parent guard raised the child class";
    } catch (const EBkExceptionBase& e) {
        EXPECT_EQ("general", e.Message);
    }
    try {
        EBkTestError::Raise("msg");
    } catch (const Exception& e) {
        EXPECT_STREQ("msg", e.what());
    }
}
