/*
 * Switches the desktop's proxy settings to an auto-config address and back, with a small
 * name=value file as the memory between the two. On saves the present settings to that file before
 * it changes them, Off replays them from it and empties it, and Renew raises the version in the
 * address. The methods read the file afresh instead of keeping its contents in the object, so
 * separate objects over one path agree. PreviousRule answers from the saved settings alone,
 * without asking the desktop. The ini helpers at the end edit KDE's file as text.
 */
#include "app/blocking/BrowserProxy.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

#include "app/hosts/EBlocklist.h"
#include "app/settings/Settings.h"
#include "platform/rtl/AsciiText.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

namespace {

constexpr const char* kSchema = "org.gnome.system.proxy";
// The keys the route changes, and so gives back.
const char* const kGnomeKeys[] = {"mode", "autoconfig-url"};
constexpr const char* kKdeSection = "Proxy Settings";
const char* const kKdeKeys[] = {"ProxyType", "Proxy Config Script"};
// KDE's proxy type for "use a proxy auto-config".
constexpr const char* kKdeAutoConfig = "2";

// A GVariant string literal, as gsettings takes it.
std::string Quoted(const std::string& text) {
    std::string quoted = "'";
    for (const char c : text) {
        // A quote or backslash inside would end or change the literal: it's becomes 'it\'s'.
        if (c == '\'' || c == '\\') quoted += '\\';
        quoted += c;
    }
    return quoted + "'";
}

// The text inside a GVariant string literal that gsettings printed.
std::string Unquoted(const std::string& printed) {
    // Text without single quotes around it, such as a number, comes back as it is.
    if (printed.size() < 2 || printed.front() != '\'' || printed.back() != '\'') return printed;
    std::string text;
    for (std::size_t i = 1; i + 1 < printed.size(); ++i) {
        // Drops the escaping backslash and takes the character after it. The bound keeps the step
        // from landing on the closing quote, so a lone backslash just before that quote stays as
        // text.
        if (printed[i] == '\\' && i + 2 < printed.size()) ++i;
        text += printed[i];
    }
    return text;
}

// A file that cannot be opened reads as empty text, so a missing browsers.conf means off and a
// missing kioslaverc an empty file.
std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace

TDesktopProxy DesktopProxyOf(const std::string& currentDesktop) {
    // A colon-separated list ("ubuntu:GNOME"); any GNOME-based desktop uses its settings.
    std::stringstream names(currentDesktop);
    // Names are compared whole and with their case, and the first known one decides:
    // "ubuntu:GNOME" passes over "ubuntu" and gives dpGnome.
    for (std::string name; std::getline(names, name, ':');) {
        if (name == "GNOME" || name == "Unity" || name == "Budgie" || name == "Cinnamon") return TDesktopProxy::dpGnome;
        if (name == "KDE") return TDesktopProxy::dpKde;
    }
    return TDesktopProxy::dpNone;
}

std::string DesktopProxyName(TDesktopProxy desktop) {
    switch (desktop) {
        case TDesktopProxy::dpGnome: return "GNOME proxy settings";
        case TDesktopProxy::dpKde: return "KDE proxy settings";
        case TDesktopProxy::dpNone: break;
    }
    return "no desktop settings";
}

TBrowserProxy::TBrowserProxy(std::string statePath, TDesktopProxy desktop, std::string kioslaverc)
    : FStatePath(std::move(statePath)), FDesktop(desktop), FKioslaverc(std::move(kioslaverc)) {}

// Splits at the first '=', so a value may hold more of them, as an address with a query does. For
// a name given twice the later line wins.
std::map<std::string, std::string> TBrowserProxy::ReadState() const {
    std::map<std::string, std::string> state;
    std::istringstream lines(ReadText(FStatePath));
    for (std::string line; std::getline(lines, line);) {
        const std::size_t equals = line.find('=');
        if (line.empty() || line[0] == '#' || equals == std::string::npos) continue;
        state[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return state;
}

// An empty map leaves just the comment line, which ReadState reads as off; this is how Off forgets
// the settings.
void TBrowserProxy::WriteState(const std::map<std::string, std::string>& state) const {
    std::string text = "# The browsers' route of Blinket's block, and the proxy settings to give back.\n";
    for (const auto& [name, value] : state) {
        // The format is one entry a line, so a value with a line break would be read back cut
        // short, its rest taken for another entry.
        if (value.find('\n') != std::string::npos) throw EBlocklist("a proxy setting holds a line break");
        text += name + "=" + value + "\n";
    }
    try {
        ForceFolder(FStatePath.substr(0, FStatePath.rfind('/') + 1));
        ReplaceFile(FStatePath, text);
    } catch (const Exception& e) {
        throw EBlocklist("cannot remember the browsers' proxy settings: " + e.Message);
    }
}

bool TBrowserProxy::IsOn() const { return ReadState().count("on") != 0; }

// Runs gsettings and returns what it printed without the trailing white space, so the values On
// saves do not carry the final line break that WriteState refuses. A non-zero status becomes
// EBlocklist with the program's own error text where it gave one.
std::string TBrowserProxy::Gsettings(const std::vector<std::string>& arguments) const {
    std::vector<std::string> command = {"gsettings"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    const TCommandResult result = Run(command);
    if (result.Status != 0)
        throw EBlocklist("cannot change GNOME's proxy settings: " +
                         std::string(AsciiTrimRight(result.Error.empty() ? "gsettings failed" : result.Error)));
    return std::string(AsciiTrimRight(result.Output));
}

void TBrowserProxy::SetGnome(const std::string& url) const {
    // The address goes in before the mode, so that the automatic mode is not switched on while an
    // older address still stands.
    Gsettings({"set", kSchema, "autoconfig-url", Quoted(url)});
    Gsettings({"set", kSchema, "mode", "'auto'"});
}

// With previous null, points KDE at url. Otherwise puts back the "kde." entries of previous and
// ignores url; a key without an entry was absent before, so it is taken out again. Both keys are
// changed in one text that is written once.
void TBrowserProxy::SetKde(const std::map<std::string, std::string>* previous, const std::string& url) const {
    std::string text = ReadText(FKioslaverc);
    const std::string type = kKdeAutoConfig;
    if (previous == nullptr) {
        text = WithIniValue(text, kKdeSection, kKdeKeys[0], &type);
        text = WithIniValue(text, kKdeSection, kKdeKeys[1], &url);
    } else {
        for (const char* key : kKdeKeys) {
            const auto kept = previous->find(std::string("kde.") + key);
            text = WithIniValue(text, kKdeSection, key, kept == previous->end() ? nullptr : &kept->second);
        }
    }
    try {
        ReplaceFile(FKioslaverc, text);
    } catch (const Exception& e) {
        // On undoes its work when it catches EBlocklist, so a failed write has to arrive as that
        // type.
        throw EBlocklist("cannot change KDE's proxy settings: " + e.Message);
    }
}

namespace {

// The address with its version as the query: version 3 ends it in "?v=3". A missing version counts
// as 1, and without an address, as while off, the result is empty.
std::string VersionedURL(const std::map<std::string, std::string>& state) {
    const auto address = state.find("address");
    const auto version = state.find("version");
    if (address == state.end()) return {};
    return address->second + "?v=" + (version == state.end() ? std::string("1") : version->second);
}

}  // namespace

std::string TBrowserProxy::URL() const { return VersionedURL(ReadState()); }

void TBrowserProxy::On(const std::string& address) {
    std::map<std::string, std::string> state = ReadState();
    // While on, the desktop already holds the route's own values. Saving them again would
    // overwrite the user's settings, so just the address changes and the version stays.
    if (state.count("on") != 0) {
        state["address"] = address;
        SetURL(state);
        return;
    }
    state.clear();
    state["on"] = "1";
    state["address"] = address;
    state["version"] = "1";
    const std::string url = VersionedURL(state);
    if (FDesktop == TDesktopProxy::dpGnome) {
        state["desktop"] = "gnome";
        for (const char* key : kGnomeKeys) {
            // Kept exactly as gsettings printed it, quotes included, so that Off can pass it back
            // unchanged.
            state[std::string("gnome.") + key] = Gsettings({"get", kSchema, key});
            // A key never set by the user is reset, not set, when given back.
            const TCommandResult set = Run({"dconf", "read", std::string("/system/proxy/") + key});
            // dconf succeeding with no output means the user has no value of their own. If dconf
            // fails, no mark is made and Off sets the printed value instead.
            if (set.Status == 0 && AsciiTrimRight(set.Output).empty()) state[std::string("gnome.") + key + ".unset"] = "1";
        }
        // The route does not change these two; they are saved for PreviousRule. The host loses its
        // quotes because it becomes part of a proxy rule.
        state["gnome.http.host"] = Unquoted(Gsettings({"get", std::string(kSchema) + ".http", "host"}));
        state["gnome.http.port"] = Gsettings({"get", std::string(kSchema) + ".http", "port"});
    } else if (FDesktop == TDesktopProxy::dpKde) {
        state["desktop"] = "kde";
        const std::string text = ReadText(FKioslaverc);
        std::string value;
        // A key missing from the file gets no entry, which SetKde later takes as the order to
        // remove it.
        for (const char* key : kKdeKeys)
            if (IniValue(text, kKdeSection, key, value)) state[std::string("kde.") + key] = value;
        if (IniValue(text, kKdeSection, "httpProxy", value)) state["kde.httpProxy"] = value;
    } else {
        state["desktop"] = "none";
    }
    // Remembered first: a failure half way can still be given back.
    WriteState(state);
    try {
        if (FDesktop == TDesktopProxy::dpGnome) SetGnome(url);
        if (FDesktop == TDesktopProxy::dpKde) SetKde(nullptr, url);
    } catch (const EBlocklist&) {
        // Works because the state is already written: Off reads it back and restores whichever
        // keys were changed.
        Off();
        throw;
    }
}

void TBrowserProxy::Renew() {
    std::map<std::string, std::string> state = ReadState();
    if (state.count("on") == 0) return;
    const auto version = state.find("version");
    unsigned long next = 2;
    // "3" gives 4. Without a version the next is 2, since VersionedURL counted the missing one as
    // 1; text that is not a number parses as 0 and gives 1.
    if (version != state.end()) next = std::strtoul(version->second.c_str(), nullptr, 10) + 1;
    state["version"] = std::to_string(next);
    SetURL(state);
}

// Goes by the desktop saved in the state, not FDesktop, because the route was switched on there
// even if the session now runs another one. The state is written first, so URL already tells the
// new address when the desktop is changed.
void TBrowserProxy::SetURL(std::map<std::string, std::string>& state) const {
    WriteState(state);
    const std::string url = VersionedURL(state);
    // The mode is left alone, so a user who has since chosen another mode keeps it.
    if (state["desktop"] == "gnome") Gsettings({"set", kSchema, "autoconfig-url", Quoted(url)});
    if (state["desktop"] == "kde") {
        const std::string text = ReadText(FKioslaverc);
        std::string type;
        // Only while the route's own setting is there: one the user changed since stays theirs.
        if (IniValue(text, kKdeSection, kKdeKeys[0], type) && type == kKdeAutoConfig) SetKde(nullptr, url);
    }
}

// Does nothing while off, so it can be called twice. Which settings to restore comes from the
// saved state, not from FDesktop; a route saved for no desktop is just forgotten.
void TBrowserProxy::Off() {
    const std::map<std::string, std::string> state = ReadState();
    if (state.count("on") == 0) return;
    const auto desktop = state.find("desktop");
    if (desktop != state.end() && desktop->second == "gnome") {
        for (const char* key : kGnomeKeys) {
            const auto kept = state.find(std::string("gnome.") + key);
            // A reset removes the user's value, so the key follows its default again. The value in
            // the other branch is already GVariant text and must not go through Quoted.
            if (state.count(std::string("gnome.") + key + ".unset") != 0 || kept == state.end())
                Gsettings({"reset", kSchema, key});
            else
                Gsettings({"set", kSchema, key, kept->second});
        }
    } else if (desktop != state.end() && desktop->second == "kde") {
        SetKde(&state, "");
    }
    // Last, because a failure above then leaves the saved settings in place and Off can be tried
    // again.
    WriteState({});
}

std::string TBrowserProxy::PreviousRule() const {
    const std::map<std::string, std::string> state = ReadState();
    const auto get = [&state](const char* name) {
        const auto it = state.find(name);
        return it == state.end() ? std::string() : it->second;
    };
    // A space or ';' would split the rule into other parts, and quotes and backslashes have a
    // meaning in script strings, so a value holding one is not used, nor is an empty one.
    const auto safe = [](const std::string& text) {
        return !text.empty() && text.find_first_of(" ;\"'\\") == std::string::npos;
    };
    // The mode is compared with its quotes because it was saved as printed. Host proxy.lan and
    // port 8080 give "PROXY proxy.lan:8080; DIRECT"; port 0 counts as no proxy.
    if (get("gnome.mode") == "'manual'" && safe(get("gnome.http.host")) && safe(get("gnome.http.port")) &&
        get("gnome.http.port") != "0")
        return "PROXY " + get("gnome.http.host") + ":" + get("gnome.http.port") + "; DIRECT";
    if (get("kde.ProxyType") == "1") {
        // KDE writes "http://host port" or "host:port".
        std::string proxy = get("kde.httpProxy");
        if (proxy.starts_with("http://")) proxy = proxy.substr(7);
        if (const auto space = proxy.find(' '); space != std::string::npos) proxy[space] = ':';
        if (safe(proxy)) return "PROXY " + proxy + "; DIRECT";
    }
    return "DIRECT";
}

std::string TBrowserProxy::Instructions(const std::string& url) {
    return "No desktop proxy settings were found to change. Point each browser at " + url +
           " by hand: in Firefox, Settings, Network Settings, \"Automatic proxy configuration URL\"; "
           "for Chromium, start it with --proxy-pac-url=" + url + " or set auto_proxy=" + url +
           " in its environment.";
}

// Finds the section's header (at) and the next header or the end of the text (end), then replaces,
// removes or adds the key between them. at equal to lines.size() means there is no such section.
// Removing a key that is not there changes no line.
std::string WithIniValue(const std::string& text, const std::string& section, const std::string& key,
                         const std::string* value) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    const std::string header = "[" + section + "]";
    std::size_t at = lines.size(), end = lines.size();
    bool inSection = false, found = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!lines[i].empty() && lines[i][0] == '[') {
            if (inSection) {
                end = i;
                break;
            }
            inSection = lines[i] == header;
            if (inSection) at = i;
            continue;
        }
        if (inSection && lines[i].starts_with(key + "=")) {
            if (value == nullptr)
                lines.erase(lines.begin() + static_cast<std::ptrdiff_t>(i));
            else
                lines[i] = key + "=" + *value;
            found = true;
            // Leaves at once: after an erase the indexes no longer fit the lines.
            break;
        }
    }
    if (!found && value != nullptr) {
        if (at == lines.size()) {
            if (!lines.empty() && !lines.back().empty()) lines.push_back("");
            lines.push_back(header);
            lines.push_back(key + "=" + *value);
        } else {
            // After the section's last line that is not blank.
            std::size_t put = end;
            while (put > at + 1 && lines[put - 1].empty()) --put;
            // With "[Proxy Settings]", "ProxyType=0", "" and "[Other]", at is 0 and end 3; put
            // steps back over the blank line to 2, so the key joins its section and the blank
            // still separates the two. The bound at + 1 keeps it below the header in an empty
            // section.
            lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(put), key + "=" + *value);
        }
    }
    std::string result;
    for (const std::string& line : lines) result += line + "\n";
    return result;
}

// value is written just when the key is found, and is left as it was otherwise. A key with nothing
// after '=' counts as found, with an empty value.
bool IniValue(const std::string& text, const std::string& section, const std::string& key, std::string& value) {
    std::istringstream in(text);
    bool inSection = false;
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] == '[') {
            inSection = line == "[" + section + "]";
            continue;
        }
        if (inSection && line.starts_with(key + "=")) {
            value = line.substr(key.size() + 1);
            return true;
        }
    }
    return false;
}

}  // namespace blinket
