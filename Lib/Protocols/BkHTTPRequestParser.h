// The request loop's parsing: pure functions from the bytes it has read (the
// request line, the header lines, the body) to the request record. They touch
// no connection, so they are tested and fuzzed on their own. The loop calls
// them in this order: ParseRequestLine; the record's ParseHeaders; then, with
// the body in FormText, ParseRequestTarget. Any thread; one record each.
#pragma once

#include <cstdint>
#include <string>

namespace blinket {

class TBkHTTPRequestInfo;

// "METHOD TARGET VERSION": the version after the last space, the method before
// the first; RequestLine, Command (upper case), CommandKind and
// ProtocolVersion. Returns the target. EBkHTTPErrorParsingCommand for a line
// without a space.
std::string ParseRequestLine(const std::string& line, TBkHTTPRequestInfo& request);

// QueryText after the target's first "?"; returns the target without it.
std::string ParseQuery(const std::string& target, TBkHTTPRequestInfo& request);
// ParamText: the body (FormText), then "&" and the query; ParamList (when
// parseParams) from ParamText for a form-encoded body, else from the query.
void ParseParameters(TBkHTTPRequestInfo& request, bool parseParams);
// ReceivedCookies from every Cookie header, split at ";".
void ParseCookies(TBkHTTPRequestInfo& request);
// Document from the target without its query: "*" as it is, else the
// URL-decoded path and document with the ";" parameters; the target's host
// becomes Host when the headers named none.
void ParseDocument(const std::string& path, TBkHTTPRequestInfo& request);
// The Basic credentials of the Authorization header.
// EBkHTTPUnsupportedAuthorisationScheme for another scheme.
void ParseAuthorization(TBkHTTPRequestInfo& request);

// After the body is read: query, parameters, cookies, document and
// credentials from target and the record, in that order.
void ParseRequestTarget(const std::string& target, TBkHTTPRequestInfo& request, bool parseParams);

// The target of a CONNECT, "host:port": a host name (letters, digits, "-",
// "_" and dots between labels, at most 253 bytes), a dotted IPv4 address or
// an IPv6 address in brackets (host gets it without them), and a port of 1 to
// 65535 in decimal. False for anything else (host and port then unchanged).
bool ParseConnectTarget(const std::string& target, std::string& host, std::int32_t& port);

}  // namespace blinket
