/*
 * Turns start at login on or off by the mere presence of a desktop entry; nothing is cached, so
 * each query asks the disk.
 */
#include "app/Autostart.h"

#include <unistd.h>

#include <cerrno>

#include "app/settings/Settings.h"
#include "app/settings/SettingsFile.h"
#include "platform/rtl/Exception.h"

namespace blinket {

std::string AutostartEntry() {
    return "[Desktop Entry]\n"
           "Type=Application\n"
           "Name=Blinket\n"
           "Comment=Answer blocked ad hosts with one placeholder image\n"
           "Exec=blinket m\n"
           "Icon=blinket\n"
           "Terminal=false\n"
           "X-GNOME-Autostart-enabled=true\n";
}

// An empty path, meaning no config folder, reads as off here, while SetAutostart throws for it.
bool AutostartOn(const std::string& path) { return !path.empty() && ::access(path.c_str(), F_OK) == 0; }

void SetAutostart(const std::string& path, bool on) {
    if (path.empty()) throw EOSError(ENOENT, "no config folder (neither XDG_CONFIG_HOME nor HOME is set)");
    if (on) {
        // The folder comes first, since the file cannot be written into a missing one.
        ForceFolder(path.substr(0, path.rfind('/') + 1));
        WriteFileAtomically(path, AutostartEntry());
    } else if (::unlink(path.c_str()) != 0 && errno != ENOENT) {
        RaiseLastOSError(path);
    }
}

}  // namespace blinket
