/*
 * Takes the folder from the environment or from the executable's link and ends it with a slash, so
 * callers can append a file name directly. An empty BLINKET_HOME counts as unset.
 */
#include "app/AppFolder.h"

#include <unistd.h>

#include <cstdlib>

#include "platform/rtl/Exception.h"

namespace blinket {

std::string AppFolder() {
    std::string folder;
    if (const char* home = std::getenv("BLINKET_HOME"); home != nullptr && *home != '\0') {
        folder = home;
    } else {
        char path[4096];
        const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
        if (length < 0) RaiseLastOSError("readlink /proc/self/exe");
        // readlink writes no terminating zero, so the length it returned sets the end of the path.
        folder.assign(path, static_cast<std::size_t>(length));
        folder.erase(folder.rfind('/') + 1);
    }
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

}  // namespace blinket
