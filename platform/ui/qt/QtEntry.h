// The way into the Qt 6 front for code that stays free of Qt headers (the
// program's main). Built only when Qt 6 is found (BLINKET_HAVE_QT).
#pragma once

#include <memory>
#include <string>

#include "platform/ui/Front.h"

namespace blinket {

// UI thread, before the first form is created: starts Qt with the program's
// arguments (argc and argv must outlive the front) and returns the front to
// give to TApplication::SetFront. Keep it alive until the loop has ended; it
// may be destroyed before or after the TApplication.
std::unique_ptr<TUIFront> CreateQtFront(int& argc, char** argv);

// Whether the Qt front should be used: ui (the program's setting) is "qt", or
// it is not "headless" and a display is reachable (DISPLAY or WAYLAND_DISPLAY).
bool QtFrontWanted(const std::string& ui);

}  // namespace blinket
