// TSettings: every setting of the program, read in one place: the environment
// (BLINKET_BIND, BLINKET_TLS_BIND, BLINKET_TLS_CA, BLINKET_HOME, BLINKET_UI,
// BLINKET_STATS, BLINKET_STATS_DAYS, the test hook BLINKET_TEST_HITS and the
// XDG folders) and what the
// settings file blinket.conf remembers. A bad value or an unreadable file
// gives a warning and its default, never a failed start. Any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/settings/BindAddressList.h"
#include "app/settings/SettingsFile.h"

namespace blinket {

// Value type.
struct TSettings {
    // Where the HTTP server listens: BLINKET_BIND, else 127.0.0.1:80.
    std::vector<TBindAddress> Bind;
    // Whether Bind came from BLINKET_BIND (which replaces the default set).
    bool BindGiven = false;
    // Where HTTPS listens: BLINKET_TLS_BIND, else 127.0.0.1:443; empty when
    // HTTPS is off, and then TLSOff says why.
    std::vector<TBindAddress> TLSBind;
    std::string TLSOff;
    // Whether BLINKET_TLS_BIND was set at all (which replaces the default set).
    bool TLSBindGiven = false;
    // BLINKET_TLS_CA=on: serve HTTPS with the local certificate authority.
    bool TLSAuthority = false;
    // Where images/ and Hitlog.txt live, with a trailing "/": BLINKET_HOME;
    // else the executable's folder when it is writable and not the install
    // folder of programs; else $XDG_DATA_HOME/blinket/ (~/.local/share/blinket/).
    std::string DataFolder;
    // blinket.conf in BLINKET_HOME when set, else in $XDG_CONFIG_HOME/blinket/
    // (~/.config/blinket/).
    std::string SettingsFile;
    // What the settings file remembers (defaults when it is missing or bad).
    TRemembered Remembered;
    // What blocking remembers (sources, allowed hosts): blocking.conf beside
    // the settings file; downloaded lists in lists/ beside it.
    std::string BlockingFile;
    // The browsers' route: whether it is on, and the desktop's proxy settings
    // from before it was, to give back: browsers.conf beside blocking.conf.
    std::string BrowsersFile;
    // XDG_CURRENT_DESKTOP: whose proxy settings the browsers' route sets.
    std::string Desktop;
    // KDE's proxy settings: kioslaverc in $XDG_CONFIG_HOME (~/.config).
    std::string Kioslaverc;
    // The privileged helper that writes /etc/hosts: the one beside the
    // program when there is one (build tree), else the installed one.
    std::string HostsHelper;
    // What runs the helper as root for a user who is not: BLINKET_PKEXEC,
    // else pkexec (the tests put a stand-in for the password step here).
    std::string Pkexec;
    // How long one blocklist download may take, in seconds:
    // BLINKET_DOWNLOAD_TIMEOUT (1 to 3600), else 120.
    long DownloadTimeout = 120;
    // The XDG autostart entry: $XDG_CONFIG_HOME/autostart/blinket.desktop.
    std::string AutostartFile;
    // BLINKET_STATS=off keeps no statistics across runs (the window still counts).
    bool StatsKept = true;
    // BLINKET_STATS_DAYS: how many days of statistics are kept (1 to 3650, default 30).
    int StatsDays = 30;
    // BLINKET_UI as given: "qt", "headless", or empty for "by the display".
    std::string UI;
    // The hit counter at start: 0, or BLINKET_TEST_HITS, a test hook that lets
    // a test reach counts no test could send.
    std::int64_t FirstHitCount = 0;
    // One line each, for stderr: values that were bad and what is used instead.
    std::vector<std::string> Warnings;
};

// The settings now in effect. Reads the environment and the settings file,
// nothing else; reports nothing (see Warnings).
TSettings ReadSettings();

// The absolute path of the running program. EOSError when it cannot be read.
std::string ExecutablePath();

// Creates folder and the folders above it when missing, owner-only (they may
// hold the key of the certificate authority). EOSError when it cannot.
void ForceFolder(const std::string& folder);

}  // namespace blinket
