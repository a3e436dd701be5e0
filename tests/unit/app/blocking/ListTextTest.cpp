#include "app/blocking/ListText.h"

#include <gtest/gtest.h>

#include "app/blocking/BlocklistParser.h"

namespace blinket {
namespace {

TEST(ListText, UTF16IsConvertedByItsMarkAndAUTF8MarkDropped) {
    using namespace std::string_literals;
    struct Case {
        std::string bytes;
        std::string text;
    } cases[] = {
        {"\xFF\xFE" "a\0.\0b\0\n\0"s, "a.b\n"},                       // UTF-16LE, as Windows saves it
        {"\xFE\xFF" "\0a\0.\0b\0\n"s, "a.b\n"},                       // UTF-16BE
        {"\xFF\xFE" "\xE9\0\xAC\x20"s, "\xC3\xA9\xE2\x82\xAC"},        // é and € in two and three bytes
        {"\xFF\xFE" "\x3D\xD8\x00\xDE"s, "\xF0\x9F\x98\x80"},          // a surrogate pair: four bytes
        {"\xFF\xFE" "\x3D\xD8" "a\0"s, "\xEF\xBF\xBD" "a"},            // a lone high surrogate
        {"\xFF\xFE" "\x00\xDE"s, "\xEF\xBF\xBD"},                      // a lone low one
        {"\xFF\xFE" "a\0b"s, "a\xEF\xBF\xBD"},                          // an odd last byte
        {"\xFF\xFE"s, ""},
        {"\xEF\xBB\xBF" "ads.example\n"s, "ads.example\n"},           // a UTF-8 mark
        {"ads.example\n\xFF\xFE"s, "ads.example\n\xFF\xFE"s},          // marks count only at the start
        {"a\0b"s, "a\0b"s},                                            // no mark: as it is
    };
    for (const Case& c : cases) EXPECT_EQ(ListText(c.bytes), c.text) << ::testing::PrintToString(c.bytes);
}

TEST(ListText, AWindowsSavedHostsFileGivesItsNames) {
    std::string utf16 = "\xFF\xFE";
    for (const char c : std::string("0.0.0.0 ads.example\r\n0.0.0.0 track.example\r\n")) utf16 += {c, '\0'};
    EXPECT_EQ(ParseHostsList(ListText(utf16)).Names, (std::vector<TListName>{{"ads.example", 1}, {"track.example", 2}}));
    EXPECT_TRUE(ParseHostsList(utf16).Names.empty()) << "the parser alone sees no names in it";
}

}  // namespace
}  // namespace blinket
