#include "app/BlinketIcon.h"

#include <array>
#include <cstdint>

namespace blinket {

namespace {

// 16x16, each pixel doubled: ' ' transparent, '#' blue, 'o' dark blue,
// 'w' white, '*' black.
constexpr std::array<const char*, 16> kPicture = {
    "                ",
    "    ########    ",
    "  ############  ",
    " ############## ",
    " ####oooooo#### ",
    "###oowwwwwwoo###",
    "##owwww**wwwwo##",
    "##owww****wwwo##",
    "##owww****wwwo##",
    "##owwww**wwwwo##",
    "###oowwwwwwoo###",
    " ####oooooo#### ",
    " ############## ",
    "  ############  ",
    "    ########    ",
    "                ",
};

void Put16(TBytes& out, std::uint16_t value) {
    out.push_back(static_cast<std::uint8_t>(value));
    out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Put32(TBytes& out, std::uint32_t value) {
    Put16(out, static_cast<std::uint16_t>(value));
    Put16(out, static_cast<std::uint16_t>(value >> 16));
}

// The picture's cell under pixel (x, y) of a size x size drawing.
char Cell(std::uint32_t size, std::uint32_t x, std::uint32_t y) {
    return kPicture[y * kPicture.size() / size][x * kPicture.size() / size];
}

// Blue, green, red, alpha.
std::array<std::uint8_t, 4> Pixel(char c) {
    switch (c) {
        case '#': return {0xC8, 0x63, 0x1E, 0xFF};
        case 'o': return {0x80, 0x30, 0x0A, 0xFF};
        case 'w': return {0xFF, 0xFF, 0xFF, 0xFF};
        case '*': return {0x10, 0x10, 0x10, 0xFF};
        default: return {0, 0, 0, 0};
    }
}

TBytes DrawIcon() {
    constexpr std::uint32_t kSize = 32;
    constexpr std::uint32_t kPixelBytes = kSize * kSize * 4;
    constexpr std::uint32_t kMaskBytes = kSize * 4;  // 1 bit per pixel, rows padded to 32 bits
    constexpr std::uint32_t kHeaderBytes = 40;
    TBytes out;
    // Icon directory with one entry.
    Put16(out, 0);
    Put16(out, 1);
    Put16(out, 1);
    out.push_back(kSize);
    out.push_back(kSize);
    out.push_back(0);
    out.push_back(0);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, kHeaderBytes + kPixelBytes + kMaskBytes);
    Put32(out, 6 + 16);
    // Bitmap header: the height counts the colour image and the mask.
    Put32(out, kHeaderBytes);
    Put32(out, kSize);
    Put32(out, kSize * 2);
    Put16(out, 1);
    Put16(out, 32);
    Put32(out, 0);
    Put32(out, kPixelBytes + kMaskBytes);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    Put32(out, 0);
    // Rows bottom-up.
    for (int y = kSize - 1; y >= 0; --y)
        for (std::uint32_t x = 0; x < kSize; ++x)
            for (std::uint8_t b : Pixel(Cell(kSize, x, static_cast<std::uint32_t>(y)))) out.push_back(b);
    // The AND mask repeats the transparency for readers that ignore alpha.
    for (int y = kSize - 1; y >= 0; --y)
        for (std::uint32_t byte = 0; byte < kSize / 8; ++byte) {
            std::uint8_t bits = 0;
            for (std::uint32_t bit = 0; bit < 8; ++bit)
                if (Cell(kSize, byte * 8 + bit, static_cast<std::uint32_t>(y)) == ' ') bits |= 0x80 >> bit;
            out.push_back(bits);
        }
    return out;
}

}  // namespace

const TBytes& BlinketIcon() {
    static const TBytes icon = DrawIcon();
    return icon;
}

}  // namespace blinket
