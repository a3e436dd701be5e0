#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>

#include "Lib/Protocols/BkHTTPDate.h"

using namespace blinket;

namespace {

// Runs a test under a fixed time zone and puts the previous one back.
class ZoneFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (const char* tz = std::getenv("TZ")) FSaved = tz, FHadZone = true;
        UseZone("UTC0");
    }
    void TearDown() override {
        if (FHadZone)
            setenv("TZ", FSaved.c_str(), 1);
        else
            unsetenv("TZ");
        tzset();
    }
    static void UseZone(const char* zone) {
        setenv("TZ", zone, 1);
        tzset();
    }

private:
    std::string FSaved;
    bool FHadZone = false;
};

std::int64_t Ms(TDateTime value) { return std::llround(value * MSecsPerDay); }

TDateTime At(int y, int mo, int d, int h, int mi, int s) { return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0); }

}  // namespace

using HTTPDate = ZoneFixture;

TEST_F(HTTPDate, FormatWritesTheValueAsGiven) {
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", FormatHTTPDate(At(1994, 11, 6, 8, 49, 37)));
    EXPECT_EQ("Sat, 01 Jan 2000 00:00:00 GMT", FormatHTTPDate(At(2000, 1, 1, 0, 0, 0)));
    UseZone("XXX-2");  // no conversion, whatever the zone
    EXPECT_EQ("Wed, 29 Feb 2012 23:59:59 GMT", FormatHTTPDate(At(2012, 2, 29, 23, 59, 59)));
}

TEST_F(HTTPDate, DayNameAndDateAgreeJustBeforeMidnight) {
    // Within half a millisecond of midnight the value rounds up to the next
    // day; the day name must move with the date and the time.
    const TDateTime lastMoment = EncodeDate(1994, 11, 7) - 0.3 / MSecsPerDay;
    EXPECT_EQ("Mon, 07 Nov 1994 00:00:00 GMT", FormatHTTPDate(lastMoment));
    EXPECT_EQ("Sun, 06 Nov 1994 23:59:59 GMT", FormatHTTPDate(EncodeDate(1994, 11, 7) - 0.7 / MSecsPerDay));
}

TEST_F(HTTPDate, ReadsTheCommonForms) {
    const std::int64_t expected = Ms(At(1994, 11, 6, 8, 49, 37));
    const char* forms[] = {
        "Sun, 06 Nov 1994 08:49:37 GMT",   // preferred
        "Sunday, 06-Nov-94 08:49:37 GMT",  // dashed, two-digit year
        "Sun Nov  6 08:49:37 1994",        // asctime
        "Sun,06 Nov 1994 08:49:37 GMT",    // no space after the comma
        "  06 Nov 1994 08:49:37  ",        // no day name
        "Sun, 06 Nov 1994 08:49:37 AM",
        "Sun, 06 Nov 1994 8:49:37AM GMT",  // the text after the marker is lost
    };
    for (const char* form : forms) EXPECT_EQ(expected, Ms(ParseHTTPDate(form))) << form;
}

TEST_F(HTTPDate, AmPmAndTwoDigitYears) {
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 PM", At(1994, 11, 6, 20, 49, 37)},
        {"Sun, 06 Nov 1994 12:05:00 AM", At(1994, 11, 6, 0, 5, 0)},
        {"Sun, 06 Nov 1994 12:05:00 PM", At(1994, 11, 6, 12, 5, 0)},
        {"Sunday, 06-Nov-79 08:00:00 GMT", At(2079, 11, 6, 8, 0, 0)},
        {"Thursday, 06-Nov-80 08:00:00 GMT", At(1980, 11, 6, 8, 0, 0)},
        {"Saturday, 06-Nov-99 08:00:00 GMT", At(1999, 11, 6, 8, 0, 0)},
        {"06 Nov 1994", At(1994, 11, 6, 0, 0, 0)},
    };
    for (const auto& c : cases) EXPECT_EQ(Ms(c.expected), Ms(ParseHTTPDate(c.text))) << c.text;
}

TEST_F(HTTPDate, ZoneTailsAndTheLocalOffset) {
    const TDateTime base = At(1994, 11, 6, 8, 49, 37);
    struct Case {
        const char* text;
        TDateTime expected;
    } cases[] = {
        {"Sun, 06 Nov 1994 08:49:37 +0200", base - 2.0 / 24},
        {"Sun, 06 Nov 1994 08:49:37 -0130", base + 1.5 / 24},
        {"Sun, 06 Nov 1994 08:49:37 GMT", base},
        {"Sun, 06 Nov 1994 08:49:37 +02", base},  // shorter than a zone: ignored
        {"Sun, 06 Nov 1994 08:49:37 +xx00", base},
    };
    for (const auto& c : cases) EXPECT_EQ(Ms(c.expected), Ms(ParseHTTPDate(c.text))) << c.text;

    EXPECT_EQ(0, Ms(LocalTimeOffset()));
    UseZone("XXX-2");  // two hours east of universal time
    EXPECT_EQ(Ms(2.0 / 24), Ms(LocalTimeOffset()));
    EXPECT_EQ(Ms(base + 2.0 / 24), Ms(ParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT")));
    UseZone("XXX+5:30");
    EXPECT_EQ(Ms(-5.5 / 24), Ms(LocalTimeOffset()));
}

TEST_F(HTTPDate, UnreadableTextNeverRaises) {
    EXPECT_EQ(0, ParseHTTPDate(""));
    UseZone("XXX-2");
    // Unreadable dates come out as the local offset, not as 0.
    for (const char* text : {"garbage", "Sun, 32 Nov 1994 08:49:37 GMT", "06 Foo 1994", "06 Nov 1994 25:00:00"})
        EXPECT_EQ(Ms(2.0 / 24), Ms(ParseHTTPDate(text))) << text;

    TDateTime value = 123;
    EXPECT_FALSE(TryParseHTTPDate("garbage", value));
    EXPECT_FALSE(TryParseHTTPDate("", value));
    EXPECT_EQ(123, value);
    EXPECT_TRUE(TryParseHTTPDate("Sun, 06 Nov 1994 08:49:37 GMT", value));
    EXPECT_EQ(Ms(At(1994, 11, 6, 10, 49, 37)), Ms(value));
}
