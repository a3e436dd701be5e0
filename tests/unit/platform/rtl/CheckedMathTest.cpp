/*
 * Checks the integer helpers at the edges of their types, where plain arithmetic would wrap or
 * overflow, and the date code, which holds a moment as days since 1899-12-30 with the time of day
 * as the fraction.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/DateTime.h"

using namespace blinket;

TEST(CheckedMath, RaisesInsteadOfWrapping) {
    using I32 = std::int32_t;
    using I64 = std::int64_t;
    constexpr I32 max32 = std::numeric_limits<I32>::max();
    constexpr I64 min64 = std::numeric_limits<I64>::min();
    EXPECT_EQ(max32, CheckedAdd<I32>(max32 - 1, 1));
    EXPECT_THROW(CheckedAdd<I32>(max32, 1), EIntOverflow);
    EXPECT_THROW(CheckedSub<I32>(std::numeric_limits<I32>::min(), 1), EIntOverflow);
    // The product is 2^32, which cut to 32 bits would be 0 and pass for a valid result.
    EXPECT_THROW(CheckedMul<I32>(65536, 65536), EIntOverflow);
    EXPECT_EQ(-4, CheckedMul<I32>(-2, 2));
    EXPECT_THROW(CheckedSub<I64>(min64, 1), EIntOverflow);
    EXPECT_THROW(CheckedAdd<I64>(std::numeric_limits<I64>::max(), 1), EIntOverflow);
    // The negative range reaches one further than the positive, so this product, 2^63, is one more
    // than fits.
    EXPECT_THROW(CheckedMul<I64>(min64, -1), EIntOverflow);
    EXPECT_THROW(CheckedCast<I32>(I64{1} << 31), EIntOverflow);
    EXPECT_THROW(CheckedCast<std::uint32_t>(-1), EIntOverflow);
    EXPECT_EQ(7, CheckedCast<I32>(I64{7}));
    // Valid indexes run from 0 to count - 1: with a count of 3, 2 passes and 3 fails.
    EXPECT_THROW(CheckIndex(3, 3), ERangeError);
    EXPECT_THROW(CheckIndex(-1, 3), ERangeError);
    EXPECT_NO_THROW(CheckIndex(2, 3));
}

TEST(DateTime, EncodeDecodeAndConversions) {
    EXPECT_DOUBLE_EQ(0.0, EncodeDate(1899, 12, 30));
    EXPECT_DOUBLE_EQ(UnixDateDelta, EncodeDate(1970, 1, 1));
    EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
    EXPECT_NO_THROW(EncodeDate(2024, 2, 29));
    EXPECT_THROW(EncodeTime(24, 0, 0, 0), EConvertError);

    const TDateTime moment = EncodeDate(2026, 12, 15) + EncodeTime(13, 45, 30, 250);
    const TDateParts d = DecodeDate(moment);
    const TTimeParts t = DecodeTime(moment);
    EXPECT_EQ(2026, d.Year);
    EXPECT_EQ(12, d.Month);
    EXPECT_EQ(15, d.Day);
    EXPECT_EQ(13, t.Hour);
    EXPECT_EQ(45, t.Minute);
    EXPECT_EQ(30, t.Second);
    EXPECT_EQ(250, t.MilliSecond);
    // Days count from Sunday as 1, so Saturday is 7.
    EXPECT_EQ(3, DayOfWeek(moment));  // a Tuesday
    EXPECT_EQ(7, DayOfWeek(0.0));     // 1899-12-30 was a Saturday

    // 20619 days * 86400 + 49530 seconds gives this value, so no time zone shift is applied.
    EXPECT_EQ(1781531130, DateTimeToUnix(EncodeDate(2026, 6, 15) + EncodeTime(13, 45, 30, 0)));
    EXPECT_DOUBLE_EQ(EncodeDate(2000, 1, 1), UnixToDateTime(946684800));
    EXPECT_EQ(946684800123, DateTimeToMilliseconds(MillisecondsToDateTime(946684800123)));
    // The clocks agree with each other within a day.
    EXPECT_LT(std::abs(Now() - NowUTC()), 1.0);
}
