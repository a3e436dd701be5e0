/*
 * Fills a request record from the request line, the parsed headers and the body text.
 * ParseRequestLine handles the first line and returns the target; ParseRequestTarget later takes
 * that target and runs the remaining steps in a fixed order. The steps communicate only through
 * the record and the path returned by ParseQuery, so HeaderLines, ContentType, Host and FormText
 * must be filled before ParseRequestTarget runs.
 */
#include "Lib/Protocols/BkHTTPRequestParser.h"

#include "Lib/Protocols/BkCoder3to4.h"
#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResourceStrings.h"
#include "Lib/Protocols/BkURI.h"
#include "Lib/System/BkGlobal.h"

namespace blinket {

std::string ParseRequestLine(const std::string& line, TBkHTTPRequestInfo& request) {
    // Searching from the end lets the target contain spaces: "GET /a b HTTP/1.1" gives the target
    // "/a b". A line without a space raises before the record is changed.
    const std::size_t lastSpace = line.rfind(' ');
    EBkHTTPErrorParsingCommand::RaiseIf(lastSpace == std::string::npos, RSHTTPErrorParsingCommand);
    std::string target = line.substr(0, lastSpace);
    const std::string method = Fetch(target, " ");
    request.RequestLine = line;
    request.Command = UpperCase(method);
    request.CommandKind = BkHTTPCommandKindOf(request.Command);
    request.ProtocolVersion = line.substr(lastSpace + 1);
    return target;
}

std::string ParseQuery(const std::string& target, TBkHTTPRequestInfo& request) {
    // Only the first "?" separates: "/a?x=1?y" gives "/a" and the query "x=1?y".
    const std::size_t question = target.find('?');
    if (question == std::string::npos) return target;
    request.QueryText = target.substr(question + 1);
    return target.substr(0, question);
}

void ParseParameters(TBkHTTPRequestInfo& request, bool parseParams) {
    // ParamText is set even when parseParams is false. A body "a=1" with the query "b=2" gives
    // "a=1&b=2".
    request.ParamText = request.FormText;
    if (!request.QueryText.empty())
        request.ParamText = request.ParamText.empty() ? request.QueryText
                                                      : request.ParamText + "&" + request.QueryText;
    if (!parseParams) return;
    if (SameText(request.ContentType, "application/x-www-form-urlencoded"))
        request.FillParamList(request.ParamText);
    else
        request.FillParamList(request.QueryText);
}

void ParseCookies(TBkHTTPRequestInfo& request) {
    TStringList cookieValues;
    request.HeaderLines.CollectValues("cookie", &cookieValues);
    for (int i = 0; i < cookieValues.Count(); ++i) {
        std::string value = cookieValues[i];
        while (value.find(';') != std::string::npos) {
            request.ReceivedCookies.AddCookieText(Fetch(value, ";"));
            value = Trim(value);
        }
        // For "a=1; b=2" the loop adds "a=1" and leaves "b=2" for this line. After a trailing ";"
        // nothing is left to add.
        if (!value.empty()) request.ReceivedCookies.AddCookieText(value);
    }
}

void ParseDocument(const std::string& path, TBkHTTPRequestInfo& request) {
    if (path == "*") {
        request.Document = "*";
        return;
    }
    const TBkURI uri(path);
    // The target is split before its parts are decoded, so an encoded separator cannot move the
    // boundaries. The parameters are appended undecoded.
    request.Document = UrlDecode(uri.PathPart) + UrlDecode(uri.DocumentPart) + uri.ParamsPart;
    if (!uri.HostPart.empty() && request.Host.empty()) request.Host = uri.HostPart;
}

void ParseAuthorization(TBkHTTPRequestInfo& request) {
    std::string authorization = request.HeaderLines.HeaderValue("Authorization");
    // Set before the scheme is checked, so it is true even when an unsupported scheme raises.
    request.AuthorizationPresent = !authorization.empty();
    if (!request.AuthorizationPresent) return;
    const std::string scheme = Fetch(authorization, " ");
    EBkHTTPUnsupportedAuthorisationScheme::RaiseIfFalse(SameText(scheme, "Basic"),
                                                        RSHTTPUnsupportedAuthorisationScheme);
    std::string credentials = TBkDecoderMIME::DecodeText(authorization);
    // Cut at the first ":", so a password may contain colons: "user:pa:ss" gives "user" and
    // "pa:ss".
    request.CredentialUser = Fetch(credentials, ":");
    request.CredentialPassword = credentials;
}

void ParseRequestTarget(const std::string& target, TBkHTTPRequestInfo& request, bool parseParams) {
    // The query comes first because ParseParameters reads QueryText and ParseDocument needs the
    // path without it. Credentials come last, so an unsupported scheme raises with the other
    // fields already filled.
    const std::string path = ParseQuery(target, request);
    ParseParameters(request, parseParams);
    ParseCookies(request);
    ParseDocument(path, request);
    ParseAuthorization(request);
}

}  // namespace blinket
