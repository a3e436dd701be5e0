#include "app/serving/HelloRepeats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace blinket::test {
namespace {

class HelloRepeatsTest : public ::testing::Test {
protected:
    std::uint32_t Now = 1000;
    THelloRepeats Repeats{2000, [this] { return Now; }};
};

TEST_F(HelloRepeatsTest, OneHitPerClientAndNameWithinTheWindow) {
    struct Case {
        std::uint32_t At;
        const char* Address;
        const char* Name;
        bool Counts;
    };
    const Case cases[] = {
        {1000, "127.0.0.1", "ads.example", true},
        {1000, "127.0.0.1", "ads.example", false},     // the real connection after a speculative one
        {1500, "127.0.0.1", "other.example", true},    // another name
        {1500, "127.0.0.2", "ads.example", true},      // another client
        {1500, "127.0.0.1", "", true},                 // no name is a name of its own
        {2999, "127.0.0.1", "ads.example", false},     // still inside the window of the first
        {3000, "127.0.0.1", "ads.example", true},      // the window has passed: a new request
        {3400, "127.0.0.1", "other.example", false},
        {3500, "127.0.0.1", "other.example", true},
        {4999, "127.0.0.1", "ads.example", false},     // the window starts at the hello that counted
    };
    for (const Case& c : cases) {
        Now = c.At;
        EXPECT_EQ(c.Counts, Repeats.Counts(c.Address, c.Name)) << c.At << " " << c.Address << " " << c.Name;
    }
}

TEST_F(HelloRepeatsTest, TheClockWrappingAroundKeepsTheWindow) {
    Now = 0xFFFFFF00u;
    EXPECT_TRUE(Repeats.Counts("127.0.0.1", "ads.example"));
    Now = 0x00000100u;  // 513 ms later, across the wrap
    EXPECT_FALSE(Repeats.Counts("127.0.0.1", "ads.example"));
    Now = 0x00000800u;
    EXPECT_TRUE(Repeats.Counts("127.0.0.1", "ads.example"));
}

TEST_F(HelloRepeatsTest, BeyondWhatItRemembersEveryHelloCounts) {
    for (std::size_t i = 0; i < THelloRepeats::MaxRemembered; ++i)
        ASSERT_TRUE(Repeats.Counts("127.0.0.1", "host" + std::to_string(i) + ".example"));
    // Full: a new name counts, and so does its repeat (never a lost hit).
    EXPECT_TRUE(Repeats.Counts("127.0.0.1", "late.example"));
    EXPECT_TRUE(Repeats.Counts("127.0.0.1", "late.example"));
    EXPECT_FALSE(Repeats.Counts("127.0.0.1", "host0.example"));
    // Once the window has passed the old ones are forgotten and repeats fold again.
    Now += 2000;
    EXPECT_TRUE(Repeats.Counts("127.0.0.1", "late.example"));
    EXPECT_FALSE(Repeats.Counts("127.0.0.1", "late.example"));
}

}  // namespace
}  // namespace blinket::test
