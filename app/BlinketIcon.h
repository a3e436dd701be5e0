// The program's own icon (a blue eye), drawn in code and delivered as the bytes
// of a 32x32, 32-bit ICO file: the window's, the tray's and images/Blinket.ico.
// The same picture at other sizes feeds the icon theme of the installed program.
#pragma once

#include <cstdint>

#include "platform/rtl/Stream.h"

namespace blinket {

const TBytes& BlinketIcon();

// The picture as size x size pixels of red, green, blue and alpha bytes, top
// row first. Its 16x16 cells are scaled by repetition, so multiples of 16 keep
// every cell square.
TBytes BlinketIconPixels(std::uint32_t size);

}  // namespace blinket
