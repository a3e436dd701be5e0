#include "app/blocking/BlockingState.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>

#include "app/hosts/BoundedRead.h"
#include "app/settings/SettingsFile.h"

namespace blinket {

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
                state.Allowed.push_back(value);
                return "";
            }
            if (name != "hosts" && name != "read" && name != "etag" && name != "modified") return "";  // a newer file's
            if (state.Sources.empty()) return " describes a source before any source= line";
            TBlockSource& source = state.Sources.back();
            if (name == "hosts") {
                char* stop = nullptr;
                errno = 0;
                const long hosts = std::strtol(value.c_str(), &stop, 10);
                if (value.empty() || *stop != '\0' || errno != 0 || hosts < 0 || hosts > 100000000)
                    return ": hosts is not a count";
                source.Hosts = static_cast<int>(hosts);
            } else if (name == "read") {
                source.LastRead = value;
            } else if (name == "etag") {
                source.ETag = value;
            } else {
                source.LastModified = value;
            }
            return "";
        },
        problem);
    if (!read) return std::nullopt;
    return state;
}

std::string BlockingStateText(const TBlockingState& state) {
    std::string text = "# Blinket's blocklists and allowed hosts; `blinket hosts apply` rebuilds the block from them.\n";
    for (const TBlockSource& source : state.Sources) {
        text += "source=" + source.Source + "\nhosts=" + std::to_string(source.Hosts) + "\n";
        if (!source.LastRead.empty()) text += "read=" + source.LastRead + "\n";
        if (!source.ETag.empty()) text += "etag=" + source.ETag + "\n";
        if (!source.LastModified.empty()) text += "modified=" + source.LastModified + "\n";
    }
    for (const std::string& name : state.Allowed) text += "allow=" + name + "\n";
    return text;
}

TBlockingState ReadBlockingState(const std::string& path) {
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
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M UTC", &parts);
    return text;
}

}  // namespace blinket
