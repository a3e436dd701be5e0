// The request loop's parsing without a connection: request lines, then what
// the header lines, the body and the target fill in.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPRequestParser.h"

using namespace blinket;

namespace {

// A request record as the loop has it after reading: the request line parsed,
// the header lines parsed, the body in FormText; then the target parsed.
std::unique_ptr<TBkHTTPRequestInfo> Parsed(const std::string& line, const std::vector<std::string>& headers,
                                           const std::string& body = "", bool parseParams = true) {
    auto request = std::make_unique<TBkHTTPRequestInfo>();
    // The target is only returned here and waits in a local until the headers and body are in
    // place, because what it fills in depends on both.
    const std::string target = ParseRequestLine(line, *request);
    for (const std::string& header : headers) request->HeaderLines.Add(header);
    request->ParseHeaders();
    request->FormText = body;
    // This has to be the last step. The host in an absolute target counts only if the headers gave
    // none, and the query is joined behind the body already in FormText. Run earlier, "POST
    // /f?q=2" with the body "a=1" could not give the ParamText "a=1&q=2".
    ParseRequestTarget(target, *request, parseParams);
    return request;
}

// Copies the list into a vector so that one comparison checks the entries, their order and their
// number.
std::vector<std::string> Params(const TBkHTTPRequestInfo& request) {
    std::vector<std::string> params;
    for (int i = 0; i < request.ParamList.Count(); ++i) params.push_back(request.ParamList[i]);
    return params;
}

}  // namespace

TEST(BkHTTPRequestParser, RequestLines) {
    struct Case {
        const char* line;
        // Expected in upper case, whatever case the line used.
        const char* command;
        TBkHTTPCommandKind kind;
        const char* target;
        const char* version;
    } cases[] = {
        {"GET /ads/banner.gif?x=1 HTTP/1.1", "GET", TBkHTTPCommandKind::hcGET, "/ads/banner.gif?x=1", "HTTP/1.1"},
        {"post / HTTP/1.0", "POST", TBkHTTPCommandKind::hcPOST, "/", "HTTP/1.0"},
        {"BREW /pot HTTP/1.1", "BREW", TBkHTTPCommandKind::hcUNKNOWN, "/pot", "HTTP/1.1"},
        // The version is what follows the last space, the method what precedes the first.
        {"GET /a b HTTP/1.1", "GET", TBkHTTPCommandKind::hcGET, "/a b", "HTTP/1.1"},
        {"GET HTTP/1.1", "GET", TBkHTTPCommandKind::hcGET, "", "HTTP/1.1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        // A fresh record for each case, so that a field left unset cannot pass with the value of
        // the case before.
        TBkHTTPRequestInfo request;
        // In "GET HTTP/1.1" the single space is both the first and the last, so nothing lies
        // between method and version and the target is empty, without an error.
        EXPECT_EQ(c.target, ParseRequestLine(c.line, request));
        // The line is kept as received: "post / HTTP/1.0" stays in lower case here, while Command
        // becomes "POST".
        EXPECT_EQ(c.line, request.RequestLine);
        EXPECT_EQ(c.command, request.Command);
        // A method outside the known ones is no error: "BREW" keeps its text in Command and gets
        // the kind hcUNKNOWN.
        EXPECT_EQ(c.kind, request.CommandKind);
        EXPECT_EQ(c.version, request.ProtocolVersion);
    }
    TBkHTTPRequestInfo request;
    // Without a space there is no place to cut off method or version, so the line is refused with
    // an exception; the empty line fails the same way.
    EXPECT_THROW(ParseRequestLine("GET", request), EBkHTTPErrorParsingCommand);
    EXPECT_THROW(ParseRequestLine("", request), EBkHTTPErrorParsingCommand);
}

TEST(BkHTTPRequestParser, DocumentAndHostFromTheTarget) {
    struct Case {
        const char* line;
        const char* host;  // the Host header, "" for none
        // The path with its escapes decoded, so "/x%20y" becomes "/x y"; a ";v=2" tail stays part
        // of it.
        const char* document;
        // The text after the question mark, still escaped: "a=%41" does not become "a=A" at this
        // stage.
        const char* query;
        const char* expectedHost;
    } cases[] = {
        {"GET /x%20y/z.gif;v=2?a=%41 HTTP/1.1", "ads.example", "/x y/z.gif;v=2", "a=%41", "ads.example"},
        {"GET http://ads.example:8080/p.gif HTTP/1.1", "", "/p.gif", "", "ads.example"},
        {"GET http://ads.example/p.gif HTTP/1.1", "other.example", "/p.gif", "", "other.example"},
        {"OPTIONS * HTTP/1.1", "", "*", "", ""},
        {"GET /?only HTTP/1.1", "", "/", "only", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        std::vector<std::string> headers;
        // An empty host adds no header line at all, which is different from sending a Host header
        // without a value.
        if (*c.host != '\0') headers.push_back(std::string("Host: ") + c.host);
        const auto request = Parsed(c.line, headers);
        EXPECT_EQ(c.document, request->Document);
        EXPECT_EQ(c.query, request->QueryText);
        EXPECT_EQ(c.expectedHost, request->Host);
    }
}

TEST(BkHTTPRequestParser, ParametersFromBodyAndQuery) {
    const std::vector<std::string> form = {"Content-Type: application/x-www-form-urlencoded"};
    // A form body comes first in ParamText and in the list.
    auto request = Parsed("POST /f?q=2 HTTP/1.1", form, "a=1+1&b=%3D");
    // ParamText joins body and query with "&" and leaves the escapes as they came; decoding shows
    // only in the list.
    EXPECT_EQ("a=1+1&b=%3D&q=2", request->ParamText);
    // Entries are decoded: the plus in "a=1+1" becomes a space, and "b=%3D" becomes "b==", the
    // name b with the value "=".
    EXPECT_EQ((std::vector<std::string>{"a=1 1", "b==", "q=2"}), Params(*request));
    // Any other body is ParamText only; the list takes the query.
    request = Parsed("POST /f?q=2 HTTP/1.1", {"Content-Type: text/plain"}, "a=1");
    EXPECT_EQ("a=1&q=2", request->ParamText);
    EXPECT_EQ((std::vector<std::string>{"q=2"}), Params(*request));
    // Without a query, ParamText is the body; ParseParams off leaves the list empty.
    request = Parsed("POST /f HTTP/1.1", form, "a=1", false);
    EXPECT_EQ("a=1", request->ParamText);
    EXPECT_TRUE(Params(*request).empty());
}

TEST(BkHTTPRequestParser, CookiesFromEveryCookieHeader) {
    const auto request = Parsed("GET / HTTP/1.1", {"Cookie: a=1; b=2;", "Host: h", "cookie: c=3", "Cookie:   "});
    // The semicolon that ends "a=1; b=2;" and the blank Cookie header add no entry, and the header
    // name matches in any case, so three cookies remain. ASSERT stops the test on another count,
    // before the lines below index the list.
    ASSERT_EQ(3, request->ReceivedCookies.Count());
    EXPECT_EQ("a", request->ReceivedCookies.Items(0)->NameText);
    EXPECT_EQ("2", request->ReceivedCookies.Items(1)->ValueText);
    EXPECT_EQ("c", request->ReceivedCookies.Items(2)->NameText);
}

TEST(BkHTTPRequestParser, BasicCredentialsOnly) {
    // The encoded text is "user:pa:ss". The first colon separates user from password, so later
    // colons belong to the password.
    auto request = Parsed("GET / HTTP/1.1", {"Authorization: Basic dXNlcjpwYTpzcw=="});
    EXPECT_TRUE(request->AuthorizationPresent);
    EXPECT_EQ("user", request->CredentialUser);
    EXPECT_EQ("pa:ss", request->CredentialPassword);

    request = Parsed("GET / HTTP/1.1", {});
    EXPECT_FALSE(request->AuthorizationPresent);
    // A scheme other than Basic raises out of the parsing itself, whereas a request with no
    // Authorization header passes and merely leaves AuthorizationPresent false.
    EXPECT_THROW(Parsed("GET / HTTP/1.1", {"Authorization: Digest username=\"u\""}),
                 EBkHTTPUnsupportedAuthorisationScheme);
}

TEST(BkHTTPRequestParser, ConnectTargets) {
    struct Case {
        const char* target;
        const char* host;  // null: not a valid target
        std::int32_t port;
    } cases[] = {
        {"ads.example:443", "ads.example", 443},
        {"A-1_b.Example.COM:1", "A-1_b.Example.COM", 1},
        {"localhost:65535", "localhost", 65535},
        {"192.0.2.7:443", "192.0.2.7", 443},
        {"[2001:db8::1]:443", "2001:db8::1", 443},
        {"[::1]:8443", "::1", 8443},
        {"ads.example", nullptr, 0},
        {"ads.example:", nullptr, 0},
        {":443", nullptr, 0},
        {"ads.example:0", nullptr, 0},
        {"ads.example:65536", nullptr, 0},
        {"ads.example:0443x", nullptr, 0},
        {"ads.example:000443", nullptr, 0},  // six digits
        {"ads.example:-1", nullptr, 0},
        {"ads.example:+443", nullptr, 0},
        {"http://ads.example:443", nullptr, 0},
        {"ads.example:443/path", nullptr, 0},
        {"user@ads.example:443", nullptr, 0},
        {"ads..example:443", nullptr, 0},
        {".ads.example:443", nullptr, 0},
        {"ads.example.:443", nullptr, 0},
        {"ads example:443", nullptr, 0},
        {"ads%2eexample:443", nullptr, 0},
        {"[2001:db8::1:443", nullptr, 0},
        {"[not-an-address]:443", nullptr, 0},
        {"[]:443", nullptr, 0},
        {"2001:db8::1:443", nullptr, 0},  // an IPv6 address needs its brackets
        {"", nullptr, 0},
    };
    for (const auto& c : cases) {
        // Values that no case expects from a successful parse, so the checks below can tell that a
        // refused target left both outputs untouched.
        std::string host = "unchanged";
        std::int32_t port = -1;
        EXPECT_EQ(c.host != nullptr, ParseConnectTarget(c.target, host, port)) << c.target;
        // A bracketed IPv6 address comes back without its brackets, and a name keeps its case:
        // "A-1_b.Example.COM" is not lowered.
        EXPECT_EQ(c.host != nullptr ? c.host : "unchanged", host) << c.target;
        EXPECT_EQ(c.host != nullptr ? c.port : -1, port) << c.target;
    }
    // A NUL inside the brackets ends the address for the C library, not for the host kept.
    for (const std::string& target : {std::string("[2001:db8::1\0]:443", 18), std::string("[::1\0]:1]:443", 14)}) {
        std::string host = "unchanged";
        std::int32_t port = -1;
        EXPECT_FALSE(ParseConnectTarget(target, host, port)) << host;
        EXPECT_EQ("unchanged", host);
    }
    // A host name of 253 bytes is the longest there is.
    std::string host;
    std::int32_t port = 0;
    // Three labels of 63, one of 61 and three dots: 189 + 61 + 3 = 253.
    const std::string longest = std::string(63, 'a') + "." + std::string(63, 'b') + "." + std::string(63, 'c') + "." +
                                std::string(61, 'd');
    EXPECT_TRUE(ParseConnectTarget(longest + ":443", host, port));
    // One more letter makes the last label 62 bytes, still within the 63 a label may have, so it
    // is the total of 254 that is refused.
    EXPECT_FALSE(ParseConnectTarget(longest + "d:443", host, port));
}
