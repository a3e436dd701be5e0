#include <gtest/gtest.h>

#include "Lib/Protocols/BkCoder3to4.h"
#include "platform/rtl/Exception.h"

using namespace blinket;

TEST(Base64, DecodesWithAndWithoutPadding) {
    struct Case {
        std::string text, decoded;
    } cases[] = {
        {"dXNlcjpwYXNz", "user:pass"},
        {"YWJj", "abc"},
        {"YWI=", "ab"},
        {"YQ==", "a"},
        {"YWJjYQ", "abc"},  // an incomplete last group is ignored
        {"", ""},
        {"QWxhZGRpbjpvcGVuIHNlc2FtZQ==", "Aladdin:open sesame"},
        // Padding in an earlier group stops there: full length less two, rest zero.
        {"YQ==YWJj", std::string("a\x3F\xFF\0", 4)},
    };
    for (const auto& c : cases) EXPECT_EQ(c.decoded, TBkDecoderMIME::DecodeText(c.text)) << c.text;
}

TEST(Base64, CodesOutsideSevenBitsAreRangeErrors) {
    EXPECT_THROW(TBkDecoderMIME::DecodeText(std::string("YW\0j", 4)), ERangeError);
    EXPECT_THROW(TBkDecoderMIME::DecodeText("YW\xC3" "j"), ERangeError);
    // Outside the alphabet but 7-bit: no error, the group is simply wrong.
    EXPECT_NO_THROW(TBkDecoderMIME::DecodeText("Y!Jj"));
    EXPECT_NE("abc", TBkDecoderMIME::DecodeText("Y!Jj"));
}

TEST(Base64, EncoderRoundTrips) {
    EXPECT_EQ("dXNlcjpwYXNz", TBkEncoderMIME::EncodeText("user:pass"));
    EXPECT_EQ("YWI=", TBkEncoderMIME::EncodeText("ab"));
    EXPECT_EQ("YQ==", TBkEncoderMIME::EncodeText("a"));
    EXPECT_EQ("", TBkEncoderMIME::EncodeText(""));
    std::string all;
    for (int c = 0; c < 256; ++c) all += static_cast<char>(c);
    for (std::size_t n = 0; n <= 5; ++n) {
        const std::string text = all.substr(100, n) + all;
        EXPECT_EQ(text, TBkDecoderMIME::DecodeText(TBkEncoderMIME::EncodeText(text))) << n;
    }
}
