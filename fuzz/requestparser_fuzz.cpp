// Fuzzes the request parsing without a connection: a request line (its
// target also as a CONNECT's), header lines and a body, each as the request
// loop hands them over, then what the record holds is checked against what
// went in.
//
// Input: flags (bit 0: ParseParams), then the request line, the header lines
// up to an empty line, and the body, lines ending in LF.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPRequestParser.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Exception.h"

using namespace blinket;

namespace {

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// The next line of rest without its LF (and a CR before it).
std::string TakeLine(std::string_view& rest) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    return std::string(line);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const bool parseParams = data[0] & 1;
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    TBkHTTPRequestInfo request;
    try {
        const std::string line = TakeLine(rest);
        const std::string target = ParseRequestLine(line, request);
        Check(request.RequestLine == line);
        Check(request.Command == UpperCase(request.Command));
        Check(line.ends_with(" " + request.ProtocolVersion));
        Check(target.size() < line.size());
        // A CONNECT target that is taken is exactly host (bracketed when IPv6), ":" and the port.
        std::string host;
        std::int32_t port = 0;
        if (ParseConnectTarget(target, host, port)) {
            const bool v6 = target.front() == '[';
            const std::string digits = target.substr(target.rfind(':') + 1);
            Check(!host.empty() && host.find_first_of(" /@%[]") == std::string::npos);
            Check(v6 || host.find(':') == std::string::npos);
            Check(target == (v6 ? "[" + host + "]" : host) + ":" + digits);
            Check(port >= 1 && port <= 65535 && std::stol(digits) == port);
        }
        while (!rest.empty()) {
            std::string header = TakeLine(rest);
            if (header.empty()) break;
            request.HeaderLines.Add(std::move(header));
        }
        request.ParseHeaders();
        request.FormText = std::string(rest);
        ParseRequestTarget(target, request, parseParams);
    } catch (const Exception&) {
        return 0;  // bad input is refused with an error, never a crash
    }
    // ParamText is the body, then "&" and the query.
    if (request.QueryText.empty())
        Check(request.ParamText == request.FormText);
    else if (request.FormText.empty())
        Check(request.ParamText == request.QueryText);
    else
        Check(request.ParamText == request.FormText + "&" + request.QueryText);
    if (!parseParams) Check(request.ParamList.Count() == 0);
    return 0;
}
