// The program's own icon (a blue eye), drawn in code and delivered as the bytes
// of a 32x32, 32-bit ICO file: the window's, the tray's and images/Blinket.ico.
// The installed program's icon theme draws the same eye as scalable pictures
// (packaging/icons).
#pragma once

#include "platform/rtl/Stream.h"

namespace blinket {

const TBytes& BlinketIcon();

}  // namespace blinket
