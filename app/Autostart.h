// Starting Blinket at login: the XDG autostart entry
// ($XDG_CONFIG_HOME/autostart/blinket.desktop) that the desktop runs at each
// login, starting the program in the tray ("blinket m"). Only the user's own
// choice writes it; the package enables it for no one. Any thread.
#pragma once

#include <string>

namespace blinket {

// The entry's text.
std::string AutostartEntry();
// Whether an entry is at path now.
bool AutostartOn(const std::string& path);
// Writes the entry at path (its folder made when missing) or removes it.
// EOSError when it cannot; removing a missing entry is no error.
void SetAutostart(const std::string& path, bool on);

}  // namespace blinket
