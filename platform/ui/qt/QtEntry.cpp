#include "platform/ui/qt/QtEntry.h"

#include <cstdlib>
#include <filesystem>
#include <string>

#include "platform/ui/qt/QtFront.h"

namespace blinket {

std::unique_ptr<TUIFront> CreateQtFront(int& argc, char** argv) { return std::make_unique<TQtFront>(argc, argv); }

namespace {

std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : "";
}

// Qt ends the process when it cannot reach its display, so look first: a
// local X display ":N" has its socket, a Wayland display its socket in the
// runtime folder. Other forms (remote X displays) are taken on trust.
bool XDisplayReachable(const std::string& display) {
    if (display.empty()) return false;
    if (display.front() != ':') return true;
    const std::string number = display.substr(1, display.find('.') - 1);
    return std::filesystem::exists("/tmp/.X11-unix/X" + number);
}

bool WaylandDisplayReachable(const std::string& display) {
    if (display.empty()) return false;
    if (display.front() == '/') return std::filesystem::exists(display);
    const std::string runtime = Env("XDG_RUNTIME_DIR");
    return !runtime.empty() && std::filesystem::exists(runtime + "/" + display);
}

}  // namespace

bool QtFrontWanted(const std::string& ui) {
    if (ui == "qt") return true;
    if (ui == "headless") return false;
    return XDisplayReachable(Env("DISPLAY")) || WaylandDisplayReachable(Env("WAYLAND_DISPLAY"));
}

}  // namespace blinket
