// The program's icon for Qt: decoded from the bytes of an ICO file as the model
// holds them; when there are none (or they cannot be decoded) a drawn stand-in
// of the same picture, so a window or tray icon is never blank. Internal to the
// Qt front. UI thread only.
#pragma once

#include <QIcon>

#include "platform/rtl/Stream.h"

namespace blinket {

QIcon IconFromBytes(const TBytes& ico);

}  // namespace blinket
