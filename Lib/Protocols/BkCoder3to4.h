// Base64 ("MIME") coding: the decoder opens the credentials of a Basic
// "Authorization" header, the encoder builds one for a request record. Text is
// 8-bit, one byte per character. Any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace blinket {

class TBkDecoder {
public:
    TBkDecoder() = default;
    TBkDecoder(const TBkDecoder&) = delete;
    TBkDecoder& operator=(const TBkDecoder&) = delete;
    virtual ~TBkDecoder() = default;

    virtual std::string Decode(std::string_view text) const = 0;
};

// Four characters of a 64-letter alphabet to three bytes.
class TBkDecoder4to3 : public TBkDecoder {
public:
    // Groups of four from the start; an incomplete last group is ignored. A fill
    // character as third or fourth of a group ends decoding there. ERangeError for
    // a character with code 0 or above 127; other characters outside the alphabet
    // decode to garbage without an error.
    std::string Decode(std::string_view text) const override;

protected:
    TBkDecoder4to3(std::string_view alphabet, char fillChar);

private:
    std::array<std::uint8_t, 128> FDecodeTable{};
    char FFillChar;
};

class TBkDecoderMIME : public TBkDecoder4to3 {
public:
    TBkDecoderMIME();
    static std::string DecodeText(std::string_view text);
};

class TBkEncoder {
public:
    TBkEncoder() = default;
    TBkEncoder(const TBkEncoder&) = delete;
    TBkEncoder& operator=(const TBkEncoder&) = delete;
    virtual ~TBkEncoder() = default;

    virtual std::string Encode(std::string_view text) const = 0;
};

// Three bytes to four characters of a 64-letter alphabet, the last group padded.
class TBkEncoder3to4 : public TBkEncoder {
public:
    std::string Encode(std::string_view text) const override;

protected:
    TBkEncoder3to4(std::string_view alphabet, char fillChar);

private:
    std::string FAlphabet;
    char FFillChar;
};

class TBkEncoderMIME : public TBkEncoder3to4 {
public:
    TBkEncoderMIME();
    static std::string EncodeText(std::string_view text);
};

}  // namespace blinket
