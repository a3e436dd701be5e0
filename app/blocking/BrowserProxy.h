// TBrowserProxy: the browsers' route of the block, switched for the user
// without root. It points the desktop's proxy settings at Blinket's proxy
// auto-config and gives the settings from before back exactly when it is
// turned off: on GNOME org.gnome.system.proxy through gsettings (Firefox
// follows it by default, Chromium under GNOME); on KDE the [Proxy Settings]
// of kioslaverc. Elsewhere nothing can be set for the browsers, and
// Instructions say what to do by hand. Whether it is on, and the settings
// from before, are kept in browsers.conf. Runs gsettings and waits for it:
// call it off the UI thread. One thread at a time.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/shell/Command.h"

namespace blinket {

enum class TDesktopProxy { dpNone, dpGnome, dpKde };

// The desktop whose settings are used, from XDG_CURRENT_DESKTOP.
TDesktopProxy DesktopProxyOf(const std::string& currentDesktop);
// "GNOME proxy settings", "KDE proxy settings", "no desktop settings".
std::string DesktopProxyName(TDesktopProxy desktop);

class TBrowserProxy {
public:
    // statePath: browsers.conf; kioslaverc: KDE's file ($XDG_CONFIG_HOME/kioslaverc).
    TBrowserProxy(std::string statePath, TDesktopProxy desktop, std::string kioslaverc);

    // How programs are run; tests may put their own.
    std::function<TCommandResult(const std::vector<std::string>&)> Run = [](const std::vector<std::string>& a) {
        return RunCommand(a);
    };

    bool IsOn() const;
    TDesktopProxy Desktop() const { return FDesktop; }
    // Sets the desktop's proxy to the auto-config at address (without a
    // query), keeping what was there first (once: a second On only changes
    // the address). EBlocklist with the reason when the settings cannot be
    // changed (nothing changed then); on a desktop without settings it only
    // remembers that it is on.
    void On(const std::string& address);
    // While on: the block changed. The address gets a new version query, so
    // that browsers load the auto-config again without a restart.
    void Renew();
    // The address the browsers are given now ("…/blinket.pac?v=3"); empty while off.
    std::string URL() const;
    // Gives the settings from before back and forgets them.
    void Off();
    // The rule for hosts that are not blocked, from the settings before:
    // "PROXY host:port; DIRECT" for a manual HTTP proxy, else "DIRECT".
    std::string PreviousRule() const;
    // What to do by hand where no desktop setting can be changed.
    static std::string Instructions(const std::string& url);

private:
    std::map<std::string, std::string> ReadState() const;
    void WriteState(const std::map<std::string, std::string>& state) const;
    std::string Gsettings(const std::vector<std::string>& arguments) const;
    void SetGnome(const std::string& url) const;
    void SetKde(const std::map<std::string, std::string>* previous, const std::string& url) const;
    void SetURL(std::map<std::string, std::string>& state) const;

    std::string FStatePath;
    TDesktopProxy FDesktop;
    std::string FKioslaverc;
};

// text with key in [section] set to value, or taken out when value is null;
// every other byte stays as it was. For KDE's ini files.
std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string* value);
// The value of key in [section], or false.
bool IniValue(const std::string& text, const std::string& section, const std::string& key, std::string& value);

}  // namespace blinket
