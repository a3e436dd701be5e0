// What bench/limit_server and bench/shape_server share: their listening socket,
// the one answer they give and whether a request keeps its connection. "Connection: close" closes after
// the answer, "Connection: keep-alive" keeps it; without either, HTTP/1.1 keeps
// it and HTTP/1.0 closes it.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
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

// A non-blocking listening socket on 127.0.0.1:port (0: any free port), after
// printing "<title> listening on 127.0.0.1:PORT" on stdout; -1 after saying why
// on stderr.
inline int ListenOnLoopback(const char* program, const char* title, int port) {
    const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    socklen_t length = sizeof address;
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 4096) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::fprintf(stderr, "%s: cannot listen: %s\n", program, std::strerror(errno));
        return -1;
    }
    std::printf("%s listening on 127.0.0.1:%d\n", title, ntohs(address.sin_port));
    std::fflush(stdout);
    return listener;
}

}  // namespace bench
