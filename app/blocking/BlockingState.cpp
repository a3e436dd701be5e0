/*
 * Turns the remembered blocking state into name=value text and back. Reading goes from the file's
 * text through ParseBlockingState, which fills one state line by line and yields nothing at the
 * first thing it refuses; ReadBlockingState raises that as EBlocklist with the path in front.
 * Writing builds the whole text first and then hands it over to replace the file. The two
 * directions must agree on every name and on order, since a source's details belong to the source=
 * line last seen before them.
 */
#include "app/blocking/BlockingState.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/settings/SettingsFile.h"

namespace blinket {

// ParseBlockingState accepts exactly these two words after route=, so a new route needs a change
// in both places.
const char* RouteName(TBlockRoute route) {
    return route == TBlockRoute::Hosts ? "hosts" : route == TBlockRoute::System ? "system" : "";
}

namespace {

// value as a count, or false.
bool Count(const std::string& value, int& count) {
    char* stop = nullptr;
    // strtol sets errno on overflow but never clears it, so an old error would otherwise refuse a
    // good number.
    errno = 0;
    const long number = std::strtol(value.c_str(), &stop, 10);
    // An empty value also leaves stop at the end of the text, hence its own test. "12x" stops at
    // the x and is refused; 100000000 still passes, which keeps the cast to int below lossless.
    if (value.empty() || *stop != '\0' || errno != 0 || number < 0 || number > 100000000) return false;
    count = static_cast<int>(number);
    return true;
}

// Upper-case hex digits are refused too.
bool IsDigest(const std::string& value) {
    if (value.size() != 64) return false;
    for (const char c : value)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

std::optional<TBlockingState> ParseBlockingState(const std::string& text, std::string& problem) {
    TBlockingState state;
    const bool read = ReadNameValueLines(
        text,
        [&state](const std::string& name, const std::string& value) -> std::string {
            if (name == "source") {
                state.Sources.emplace_back().Source = value;
                return "";
            }
            if (name == "allow") {
                // Unlike a blocked host, an allowed one is taken unchecked.
                state.Allowed.push_back(value);
                return "";
            }
            if (name == "block") {
                if (!IsHostName(value)) return ": block is not a host name";
                if (IsSystemName(value)) return ": block is one of this machine's own names";
                state.Blocked.push_back(value);
                return "";
            }
            TWrittenBlock& written = state.Written;
            if (name == "route") {
                if (value == "hosts") written.Route = TBlockRoute::Hosts;
                else if (value == "system") written.Route = TBlockRoute::System;
                else return ": route is not hosts or system";
                return "";
            }
            if (name == "written" || name == "built") {
                if (!IsDigest(value)) return ": " + name + " is not a digest";
                (name == "written" ? written.Digest : state.Built) = value;
                return "";
            }
            if (name == "blocked-domains" || name == "blocked-names")
                return Count(value, name == "blocked-domains" ? written.Domains : written.Names)
                           ? ""
                           : ": " + name + " is not a count";
            // Such a line is accepted but not kept, so the next write of the state drops it.
            if (name != "domains" && name != "names" && name != "exceptions" && name != "read" && name != "etag" &&
                name != "modified")
                return "";  // a newer file's, or an older one's
            // back() on an empty vector is undefined, so this test has to come first.
            if (state.Sources.empty()) return " describes a source before any source= line";
            TBlockSource& source = state.Sources.back();
            if (name == "domains" || name == "names" || name == "exceptions") {
                int& count = name == "domains" ? source.Domains : name == "names" ? source.Names : source.Exceptions;
                return Count(value, count) ? "" : ": " + name + " is not a count";
            }
            (name == "read" ? source.LastRead : name == "etag" ? source.ETag : source.LastModified) = value;
            return "";
        },
        problem);
    if (!read) return std::nullopt;
    return state;
}

std::string BlockingStateText(const TBlockingState& state) {
    std::string text = "# Blinket's blocklists, allowed and blocked hosts; `blinket hosts apply` rebuilds the block from them.\n";
    const TWrittenBlock& written = state.Written;
    // With route None the digest and counts are left out as well, and read back as empty and 0.
    if (written.Route != TBlockRoute::None) {
        text += std::string("route=") + RouteName(written.Route) + "\n";
        // An empty digest has to be left out: "written=" with nothing after it would fail IsDigest
        // and make the whole file unreadable.
        if (!written.Digest.empty()) text += "written=" + written.Digest + "\n";
        text += "blocked-domains=" + std::to_string(written.Domains) + "\nblocked-names=" +
                std::to_string(written.Names) + "\n";
    }
    if (!state.Built.empty()) text += "built=" + state.Built + "\n";
    for (const TBlockSource& source : state.Sources) {
        // source= goes first, because the parser gives the lines after it to the newest source.
        text += "source=" + source.Source + "\ndomains=" + std::to_string(source.Domains) + "\nnames=" +
                std::to_string(source.Names) + "\nexceptions=" + std::to_string(source.Exceptions) + "\n";
        if (!source.LastRead.empty()) text += "read=" + source.LastRead + "\n";
        if (!source.ETag.empty()) text += "etag=" + source.ETag + "\n";
        if (!source.LastModified.empty()) text += "modified=" + source.LastModified + "\n";
    }
    for (const std::string& name : state.Allowed) text += "allow=" + name + "\n";
    for (const std::string& name : state.Blocked) text += "block=" + name + "\n";
    return text;
}

TBlockingState ReadBlockingState(const std::string& path) {
    // Only a file that does not exist counts as an empty state. Any other failure, such as a
    // folder that may not be searched, goes on to the read instead of passing for "nothing
    // remembered".
    if (::access(path.c_str(), F_OK) != 0 && errno == ENOENT) return {};
    const std::string text = ReadListFile(path, 1u << 20);
    std::string problem;
    std::optional<TBlockingState> state = ParseBlockingState(text, problem);
    if (!state) throw EBlocklist(path + ": " + problem);
    return *state;
}

void WriteBlockingState(const std::string& path, const TBlockingState& state) {
    WriteFileAtomically(path, BlockingStateText(state));
}

std::string UTCStamp() {
    const std::time_t now = std::time(nullptr);
    std::tm parts{};
    ::gmtime_r(&now, &parts);
    // "2026-12-15 21:30 UTC" takes 20 characters and the closing null, so 32 leaves room.
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace blinket
