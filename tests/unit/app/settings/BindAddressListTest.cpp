#include <gtest/gtest.h>

#include "app/settings/BindAddressList.h"

namespace blinket::test {
namespace {

using Addresses = std::vector<TBindAddress>;

struct ListCase {
    const char* text;
    std::optional<Addresses> expected;
};

class BindAddressListTable : public ::testing::TestWithParam<ListCase> {};

TEST_P(BindAddressListTable, ParsesWellFormedListsAndRefusesTheRest) {
    EXPECT_EQ(ParseBindAddressList(GetParam().text), GetParam().expected) << GetParam().text;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, BindAddressListTable,
    ::testing::Values(
        ListCase{"127.0.0.1:80", Addresses{{"127.0.0.1", 80, false}}},
        ListCase{"127.0.0.1:80,[::1]:80", Addresses{{"127.0.0.1", 80, false}, {"::1", 80, true}}},
        ListCase{" 0.0.0.0:0 , [::]:65535 ", Addresses{{"0.0.0.0", 0, false}, {"::", 65535, true}}},
        ListCase{"127.0.0.1:0,127.0.0.1:0", Addresses{{"127.0.0.1", 0, false}, {"127.0.0.1", 0, false}}},
        ListCase{"[::ffff:127.0.0.1]:8080", Addresses{{"::ffff:127.0.0.1", 8080, true}}},
        ListCase{"", std::nullopt},
        ListCase{"127.0.0.1", std::nullopt},
        ListCase{":80", std::nullopt},
        ListCase{"127.0.0.1:", std::nullopt},
        ListCase{"127.0.0.1:65536", std::nullopt},
        ListCase{"127.0.0.1:-1", std::nullopt},
        ListCase{"127.0.0.1:+80", std::nullopt},
        ListCase{"127.0.0.1:80x", std::nullopt},
        ListCase{"localhost:80", std::nullopt},
        ListCase{"127.0.0.1:80,", std::nullopt},
        ListCase{"127.0.0.1:80,,[::1]:80", std::nullopt},
        ListCase{"::1:80", std::nullopt},
        ListCase{"[::1]80", std::nullopt},
        ListCase{"[::1:80", std::nullopt},
        ListCase{"[127.0.0.1]:80", std::nullopt},
        ListCase{"[::1]:", std::nullopt},
        ListCase{"127.0.0.1:80,127.0.0.1:80", std::nullopt}));

TEST(BindAddressText, BracketsIPv6Only) {
    EXPECT_EQ(BindAddressText("127.0.0.1", 80, false), "127.0.0.1:80");
    EXPECT_EQ(BindAddressText(TBindAddress{"::1", 8080, true}), "[::1]:8080");
}

}  // namespace
}  // namespace blinket::test
