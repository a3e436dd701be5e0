/*
 * Turns name=value text into values and back, and writes such text to disk. ReadNameValueLines
 * splits the lines and hands each pair to a callback; ParseSettingsFile is one such caller.
 * Writing runs the other way: WriteSettingsFile builds the text, and WriteFileAtomically sees to
 * the folder and the replacement.
 */
#include "app/settings/SettingsFile.h"

#include "app/settings/Settings.h"
#include "platform/rtl/ReplaceFile.h"

namespace blinket {

std::optional<TRemembered> ParseSettingsFile(const std::string& text, std::string& problem) {
    if (text.find('\0') != std::string::npos) {
        problem = "it is not text";
        return std::nullopt;
    }
    TRemembered values;
    const bool read = ReadNameValueLines(
        text,
        [&values](const std::string& name, const std::string& value) {
            // When the name comes twice, the later line wins.
            if (name == "image") values.Image = value;
            return std::string();
        },
        problem);
    if (!read) return std::nullopt;
    return values;
}

bool ReadNameValueLines(const std::string& text,
                        const std::function<std::string(const std::string& name, const std::string& value)>& take,
                        std::string& problem) {
    std::size_t start = 0;
    for (int number = 1; start < text.size(); ++number) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(start, end - start);
        // After a last line without a newline this lies past size(), which ends the loop.
        start = end + 1;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.find_first_not_of(" \t") == std::string::npos || line[0] == '#') continue;
        // The first '=' splits, so a value may hold more of them. Neither side is trimmed: "a = b"
        // gives "a " and " b".
        const std::size_t equals = line.find('=');
        const std::string wrong =
            equals == std::string::npos || equals == 0 ? " is not name=value" : take(line.substr(0, equals), line.substr(equals + 1));
        if (!wrong.empty()) {
            problem = "line " + std::to_string(number) + wrong;
            return false;
        }
    }
    return true;
}

std::string SettingsFileText(const TRemembered& values) {
    return "# Blinket remembers these between runs.\nimage=" + values.Image + "\n";
}

void WriteSettingsFile(const std::string& path, const TRemembered& values) {
    WriteFileAtomically(path, SettingsFileText(values));
}

void WriteFileAtomically(const std::string& path, const std::string& text) {
    // Without a slash, npos + 1 wraps to 0 and the folder is empty; "a/b.conf" gives "a/".
    const std::string folder = path.substr(0, path.rfind('/') + 1);
    if (!folder.empty()) ForceFolder(folder);
    ReplaceFile(path, text);
}

}  // namespace blinket
