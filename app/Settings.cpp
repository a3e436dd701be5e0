#include "app/Settings.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

// The variable's value; empty when unset.
std::string Env(const char* name) {
    // A std::string must not be built from a null pointer, so an unset variable becomes empty;
    // callers therefore cannot tell unset from set but empty.
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

// Folders are joined to names by plain concatenation, so they must end in a slash: "/srv/b"
// becomes "/srv/b/", and "/srv/b/" stays as it is.
std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

std::vector<TBindAddress> BindAddresses() {
    const std::vector<TBindAddress> fallback = {{"127.0.0.1", 80, false}};
    const std::string text = Env("BLINKET_BIND");
    if (text.empty()) return fallback;
    std::optional<std::vector<TBindAddress>> addresses = ParseBindAddressList(text);
    if (addresses) return *addresses;
    std::fprintf(stderr,
                 "blinket: BLINKET_BIND must be a comma-separated list of IP:PORT (IPv6 as [IP]:PORT), "
                 "not \"%s\"; using 127.0.0.1:80\n",
                 text.c_str());
    std::fflush(stderr);
    return fallback;
}

}  // namespace

std::string ExecutablePath() {
    char path[4096];
    // readlink does not terminate the text with a NUL, so the string is built from the returned
    // length.
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) RaiseLastOSError("readlink /proc/self/exe");
    return std::string(path, static_cast<std::size_t>(length));
}

TSettings ReadSettings() {
    TSettings settings;
    settings.Bind = BindAddresses();
    const std::string home = Env("BLINKET_HOME");
    if (!home.empty()) {
        settings.DataFolder = WithSlash(home);
    } else {
        const std::string exe = ExecutablePath();
        settings.DataFolder = exe.substr(0, exe.rfind('/') + 1);
    }
    return settings;
}

}  // namespace blinket
