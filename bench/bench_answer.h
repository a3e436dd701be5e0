// What bench/limit_server and bench/shape_server share: the one answer they give
// and whether a request keeps its connection. "Connection: close" closes after
// the answer, "Connection: keep-alive" keeps it; without either, HTTP/1.1 keeps
// it and HTTP/1.0 closes it.
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace bench {

inline std::string Lowered(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

// Whether the request whose header block is head keeps its connection.
inline bool KeepsAlive(const std::string& head) {
    const std::string lower = Lowered(head);
    const std::size_t line = lower.find("\nconnection:");
    if (line != std::string::npos) {
        const std::size_t end = lower.find('\n', line + 1);
        const std::string value = lower.substr(line, end - line);
        if (value.find("close") != std::string::npos) return false;
        if (value.find("keep-alive") != std::string::npos) return true;
    }
    const std::size_t eol = lower.find('\n');
    return lower.substr(0, eol).find("http/1.0") == std::string::npos;
}

// The two answers (closing, keeping) with the image file as image/gif; false
// when the file cannot be read.
inline bool LoadAnswers(const char* path, std::string& closeAnswer, std::string& keepAnswer) {
    std::ifstream file(path, std::ios::binary);
    const std::string body((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    if (!file.good() && !file.eof()) return false;
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: image/gif\r\nContent-Length: " +
                             std::to_string(body.size()) + "\r\n";
    closeAnswer = head + "Connection: close\r\n\r\n" + body;
    keepAnswer = head + "Connection: keep-alive\r\n\r\n" + body;
    return true;
}

}  // namespace bench
