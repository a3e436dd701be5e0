// The settings file blinket.conf: what the program remembers between runs,
// as "name=value" lines ('#' starts a comment line, blank lines are allowed,
// unknown names are ignored so that a newer file still reads). Known names:
// image (the selected image's file name). Parsing and text do no I/O; the
// write replaces the file in one step. Any thread.
#pragma once

#include <functional>
#include <optional>
#include <string>

namespace blinket {

// What blinket.conf holds. Value type.
struct TRemembered {
    std::string Image;

    bool operator==(const TRemembered&) const = default;
};

// The values of text; nothing when a line is not "name=value" or the text
// holds a NUL byte, with the reason in problem.
std::optional<TRemembered> ParseSettingsFile(const std::string& text, std::string& problem);
// The file's text for values.
std::string SettingsFileText(const TRemembered& values);
// Writes values to path through a temporary file in the same folder and a
// rename, so that a reader sees the old file or the new one, never a part;
// creates the folder when missing. EOSError when it cannot.
void WriteSettingsFile(const std::string& path, const TRemembered& values);
// The same for any text (the other files of the config folder).
void WriteFileAtomically(const std::string& path, const std::string& text);
// Hands each "name=value" line of text to take, skipping blank lines and '#'
// comments (a CR before the newline is dropped: written on another system).
// take returns "" to go on, or what is wrong with the line after its number
// (" needs ...", ": the value is ..."). False at the first line that is not
// name=value or that take refuses, with "line N..." in problem. The config
// folder's files share this form.
bool ReadNameValueLines(const std::string& text,
                        const std::function<std::string(const std::string& name, const std::string& value)>& take,
                        std::string& problem);

}  // namespace blinket
