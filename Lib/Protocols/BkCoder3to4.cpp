/*
 * Turns bytes into Base64 text and back, one group of 24 bits at a time. The general coders do the
 * bit work for a given alphabet and fill character; the MIME classes supply those two and share
 * one instance each behind DecodeText and EncodeText.
 */
#include "Lib/Protocols/BkCoder3to4.h"

#include <algorithm>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

constexpr std::string_view MIMEAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char MIMEFill = '=';
constexpr std::uint8_t NotInAlphabet = 255;

}  // namespace

TBkDecoder4to3::TBkDecoder4to3(std::string_view alphabet, char fillChar) : FFillChar(fillChar) {
    FDecodeTable.fill(NotInAlphabet);
    // The mask keeps the index inside the 128 entries. An entry holds the letter's position: in
    // the MIME alphabet 'A' gives 0 and '/' gives 63.
    for (std::size_t i = 0; i < alphabet.size(); ++i)
        FDecodeTable[static_cast<unsigned char>(alphabet[i]) & 0x7F] = static_cast<std::uint8_t>(i);
}

std::string TBkDecoder4to3::Decode(std::string_view text) const {
    std::string result((text.size() / 4) * 3, '\0');
    std::size_t out = 0;
    for (std::size_t in = 0; in + 4 <= text.size(); in += 4) {
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const unsigned char c = static_cast<unsigned char>(text[in + k]);
            if (c == 0 || c > 127)
                throw ERangeError("Base64 character out of range (code " + std::to_string(c) + ")");
            // A character outside the alphabet (255) spills into the neighbouring bits.
            value |= static_cast<std::uint32_t>(FDecodeTable[c]) << (6 * (3 - k));
        }
        result[out++] = static_cast<char>((value >> 16) & 0xFF);
        result[out++] = static_cast<char>((value >> 8) & 0xFF);
        result[out++] = static_cast<char>(value & 0xFF);
        // The fill character's table value 255, shifted by 6, reaches bits 6 to 13, so it spoils
        // only the two bytes dropped here: "TQ==" gives "M".
        if (text[in + 2] == FFillChar) {
            result.resize(result.size() - 2);
            break;
        }
        if (text[in + 3] == FFillChar) {
            result.resize(result.size() - 1);
            break;
        }
    }
    return result;
}

TBkDecoderMIME::TBkDecoderMIME() : TBkDecoder4to3(MIMEAlphabet, MIMEFill) {}

std::string TBkDecoderMIME::DecodeText(std::string_view text) {
    // Built once, on first use, and shared by threads: Decode is const and changes no member.
    static const TBkDecoderMIME decoder;
    return decoder.Decode(text);
}

TBkEncoder3to4::TBkEncoder3to4(std::string_view alphabet, char fillChar)
    : FAlphabet(alphabet), FFillChar(fillChar) {}

std::string TBkEncoder3to4::Encode(std::string_view text) const {
    std::string result;
    result.reserve((text.size() + 2) / 3 * 4);
    for (std::size_t in = 0; in < text.size(); in += 3) {
        const std::size_t n = std::min<std::size_t>(3, text.size() - in);
        std::uint32_t value = 0;
        for (std::size_t k = 0; k < n; ++k)
            value |= static_cast<std::uint32_t>(static_cast<unsigned char>(text[in + k])) << (8 * (2 - k));
        // n bytes need n + 1 letters, the rest is fill. For "M" (n = 1) value is 0x4D0000, whose
        // first two six-bit groups are 19 and 16, hence "TQ==".
        for (std::size_t k = 0; k < 4; ++k)
            result += k <= n ? FAlphabet[(value >> (6 * (3 - k))) & 0x3F] : FFillChar;
    }
    return result;
}

TBkEncoderMIME::TBkEncoderMIME() : TBkEncoder3to4(MIMEAlphabet, MIMEFill) {}

std::string TBkEncoderMIME::EncodeText(std::string_view text) {
    static const TBkEncoderMIME encoder;
    return encoder.Encode(text);
}

}  // namespace blinket
