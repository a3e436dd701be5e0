/*
 * Gathers the program's settings into one TSettings, from environment variables with built-in
 * defaults and from the remembered settings file. ReadSettings calls helpers for the values that
 * need checking; a helper that meets a bad value appends a line to the shared Warnings list and
 * returns its fallback. Order matters where one value is built from another: the settings file's
 * path must be known before that file is read and before the two files beside it are named. Unset
 * and empty variables are treated alike, because Env returns an empty string for both.
 */
#include "app/settings/Settings.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstdlib>

#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"

namespace blinket {

namespace {

// The variable's value; empty when unset.
std::string Env(const char* name) {
    const char* value = std::getenv(name);
    return value == nullptr ? std::string() : std::string(value);
}

std::string WithSlash(std::string folder) {
    if (folder.empty() || folder.back() != '/') folder += '/';
    return folder;
}

// An XDG base folder: the variable when it holds an absolute path, else
// fallback below HOME; empty when neither is known.
std::string XdgFolder(const char* variable, const char* fallback) {
    const std::string value = Env(variable);
    // A relative value is passed over as if the variable were unset.
    if (!value.empty() && value[0] == '/') return WithSlash(value);
    const std::string home = Env("HOME");
    // fallback is appended as it stands, so callers pass it with its trailing slash:
    // HOME=/home/user and ".config/" give /home/user/.config/.
    return home.empty() ? std::string() : WithSlash(home) + fallback;
}

std::vector<TBindAddress> BindAddresses(bool& given, std::vector<std::string>& warnings) {
    const std::vector<TBindAddress> fallback = {{"127.0.0.1", 80, false}};
    const std::string text = Env("BLINKET_BIND");
    given = false;
    if (text.empty()) return fallback;
    std::optional<std::vector<TBindAddress>> addresses = ParseBindAddressList(text);
    // A bad list leaves given false, so the fallback address then counts as the default set.
    given = addresses.has_value();
    if (addresses) return *addresses;
    warnings.push_back("BLINKET_BIND must be a comma-separated list of IP:PORT (IPv6 as [IP]:PORT), not \"" +
                       text + "\"; using 127.0.0.1:80");
    return fallback;
}

// The HTTPS addresses; none, with the reason in off, when turned off or bad.
std::vector<TBindAddress> TLSBindAddresses(std::string& off, bool& given, std::vector<std::string>& warnings) {
    const std::string text = Env("BLINKET_TLS_BIND");
    // Unlike BLINKET_BIND, a bad list counts as given here: it turns HTTPS off instead of bringing
    // back the default address.
    given = !text.empty();
    if (text == "off") {
        off = "turned off by BLINKET_TLS_BIND";
        return {};
    }
    if (text.empty()) return {{"127.0.0.1", 443, false}};
    std::optional<std::vector<TBindAddress>> addresses = ParseBindAddressList(text);
    if (addresses) return *addresses;
    warnings.push_back("BLINKET_TLS_BIND must be a comma-separated list of IP:PORT (IPv6 as [IP]:PORT) or off, not \"" +
                       text + "\"; HTTPS is off");
    off = "BLINKET_TLS_BIND is not a list of IP:PORT";
    return {};
}

int StatsDays(std::vector<std::string>& warnings) {
    const std::string text = Env("BLINKET_STATS_DAYS");
    if (text.empty()) return 30;
    char* end = nullptr;
    // strtol reports overflow through errno and does not reset it on success, so it is cleared
    // first. The end pointer catches the rest: "30x" stops at the x and is refused.
    errno = 0;
    const long days = std::strtol(text.c_str(), &end, 10);
    if (errno == 0 && end != text.c_str() && *end == '\0' && days >= 1 && days <= 3650) return static_cast<int>(days);
    warnings.push_back("BLINKET_STATS_DAYS must be a number of days from 1 to 3650, not \"" + text + "\"; using 30");
    return 30;
}

std::string DataFolder() {
    const std::string home = Env("BLINKET_HOME");
    if (!home.empty()) return WithSlash(home);
    const std::string exe = ExecutablePath();
    // Keeps the last slash, so "/opt/b/blinket" gives "/opt/b/", the same form WithSlash gives the
    // install folder it is compared with.
    const std::string exeFolder = exe.substr(0, exe.rfind('/') + 1);
    // An installed program never keeps data beside itself, even when run by
    // root, who may write there.
    const bool installed = WithSlash(BLINKET_INSTALL_BINDIR) == exeFolder;
    if (!installed && ::access(exeFolder.c_str(), W_OK) == 0) return exeFolder;
    const std::string data = XdgFolder("XDG_DATA_HOME", ".local/share/");
    // With neither XDG_DATA_HOME nor HOME to go by, the executable's folder is the last resort,
    // whatever the test above said.
    return data.empty() ? exeFolder : data + "blinket/";
}

std::string SettingsFile() {
    const std::string home = Env("BLINKET_HOME");
    if (!home.empty()) return WithSlash(home) + "blinket.conf";
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config/");
    // Without a configuration folder the file goes into the data folder, directly and not in a
    // blinket/ folder below it.
    return config.empty() ? DataFolder() + "blinket.conf" : config + "blinket/blinket.conf";
}

// The helper beside the program (a build tree), else the installed one.
std::string HostsHelper() {
    std::string exe;
    try {
        exe = ExecutablePath();
    } catch (const EOSError&) {
        // Without /proc the installed helper is the only one there is.
    }
    const std::string beside = exe.substr(0, exe.rfind('/') + 1) + "blinket-hosts-helper";
    // When the path is unknown, beside is a bare file name; the test for an empty exe keeps it
    // from being looked up in the current folder.
    if (!exe.empty() && ::access(beside.c_str(), X_OK) == 0) return beside;
    return BLINKET_HOSTS_HELPER;
}

TRemembered Remembered(const std::string& path, std::vector<std::string>& warnings) {
    int fd = -1;
    try {
        fd = OpenRegularFile(path);
    } catch (const EOSError& e) {
        // No file yet is the usual first start; any other failure is worth a word.
        if (e.ErrorCode == ENOENT) return {};
        warnings.push_back("cannot read " + path + ": " + SysErrorMessage(e.ErrorCode) + "; using the defaults");
        return {};
    } catch (const EInOutError& e) {
        warnings.push_back(std::string(e.what()) + "; using the defaults");
        return {};
    }
    std::string text;
    int error = 0;
    char block[4096];
    // A read of 0 bytes is the end of the file. EINTR leaves error at 0, so the read is tried
    // again; any other failure is saved before close can change errno.
    for (ssize_t n; error == 0 && (n = ::read(fd, block, sizeof block)) != 0;) {
        if (n > 0)
            text.append(block, static_cast<std::size_t>(n));
        else if (errno != EINTR)
            error = errno;
    }
    ::close(fd);
    // A read that fails midway drops the text gathered so far, so a cut-off file is never parsed.
    if (error != 0) {
        warnings.push_back("cannot read " + path + ": " + SysErrorMessage(error) + "; using the defaults");
        return {};
    }
    std::string problem;
    std::optional<TRemembered> values = ParseSettingsFile(text, problem);
    if (values) return *values;
    warnings.push_back("ignoring " + path + ": " + problem + "; using the defaults");
    return {};
}

std::int64_t FirstHitCount(std::vector<std::string>& warnings) {
    const std::string text = Env("BLINKET_TEST_HITS");
    if (text.empty()) return 0;
    std::int64_t count = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    // from_chars reports overflow in its result, and comparing end with the end of the text
    // refuses "12x". It accepts a minus sign, hence the test for a negative count.
    if (error == std::errc() && end == text.data() + text.size() && count >= 0) return count;
    warnings.push_back("BLINKET_TEST_HITS must be a count of hits, not \"" + text + "\"; starting at 0");
    return 0;
}

}  // namespace

std::string ExecutablePath() {
    char path[4096];
    const ssize_t length = ::readlink("/proc/self/exe", path, sizeof path - 1);
    if (length < 0) RaiseLastOSError("readlink /proc/self/exe");
    // readlink writes no terminating zero, so the string is built from the returned length.
    return std::string(path, static_cast<std::size_t>(length));
}

void ForceFolder(const std::string& folder) {
    // Starts at 1 to skip the root's slash, then makes each parent before its child. "/a/b/" is
    // finished here; for "/a/b" the loop makes only /a and the last line makes /a/b. Folders that
    // exist are accepted and keep their mode. folder must not be empty.
    for (std::size_t slash = folder.find('/', 1); slash != std::string::npos; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(part);
    }
    if (folder.back() != '/' && ::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseLastOSError(folder);
}

TSettings ReadSettings() {
    TSettings settings;
    settings.Bind = BindAddresses(settings.BindGiven, settings.Warnings);
    settings.TLSBind = TLSBindAddresses(settings.TLSOff, settings.TLSBindGiven, settings.Warnings);
    // Only the exact text "on" turns this on; other values leave it off without a warning.
    settings.TLSAuthority = Env("BLINKET_TLS_CA") == "on";
    settings.DataFolder = DataFolder();
    settings.SettingsFile = SettingsFile();
    settings.Remembered = Remembered(settings.SettingsFile, settings.Warnings);
    settings.BlockingFile = settings.SettingsFile.substr(0, settings.SettingsFile.rfind('/') + 1) + "blocking.conf";
    settings.BrowsersFile = settings.SettingsFile.substr(0, settings.SettingsFile.rfind('/') + 1) + "browsers.conf";
    settings.Desktop = Env("XDG_CURRENT_DESKTOP");
    settings.Kioslaverc = XdgFolder("XDG_CONFIG_HOME", ".config/") + "kioslaverc";
    settings.HostsHelper = HostsHelper();
    settings.Pkexec = Env("BLINKET_PKEXEC").empty() ? "pkexec" : Env("BLINKET_PKEXEC");
    const std::string config = XdgFolder("XDG_CONFIG_HOME", ".config/");
    // Stays empty without a configuration folder, so that no path relative to the current folder
    // arises.
    settings.AutostartFile = config.empty() ? std::string() : config + "autostart/blinket.desktop";
    const std::string timeout = Env("BLINKET_DOWNLOAD_TIMEOUT");
    if (!timeout.empty()) {
        char* end = nullptr;
        const long seconds = std::strtol(timeout.c_str(), &end, 10);
        // Out of range, DownloadTimeout keeps the 120 it was constructed with. errno is not needed
        // here: on overflow strtol returns the largest or smallest long, which the range refuses.
        if (*end == '\0' && seconds >= 1 && seconds <= 3600)
            settings.DownloadTimeout = seconds;
        else
            settings.Warnings.push_back("BLINKET_DOWNLOAD_TIMEOUT must be 1 to 3600 seconds, not \"" + timeout +
                                        "\"; using 120");
    }
    settings.UI = Env("BLINKET_UI");
    const std::string stats = Env("BLINKET_STATS");
    // Only "off" stops the keeping; an unknown value keeps statistics and is warned about below.
    settings.StatsKept = stats != "off";
    if (!stats.empty() && stats != "off" && stats != "on")
        settings.Warnings.push_back("BLINKET_STATS must be on or off, not \"" + stats + "\"; keeping statistics");
    settings.StatsDays = StatsDays(settings.Warnings);
    settings.FirstHitCount = FirstHitCount(settings.Warnings);
    return settings;
}

}  // namespace blinket
