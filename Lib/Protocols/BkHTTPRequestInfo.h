// TBkHTTPRequestInfo: one request as the request loop parsed it, handed to the
// application's handler. Lives for one request on one worker thread; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkCookie.h"
#include "Lib/Protocols/BkHTTPHeaderInfo.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Strings.h"

namespace blinket {

class TBkHTTPSession;

enum class TBkHTTPCommandKind : std::uint8_t {
    hcUNKNOWN = 0,
    hcHEAD = 1,
    hcGET = 2,
    hcPOST = 3,
    hcDELETE = 4,
    hcPUT = 5,
    hcTRACE = 6,
    hcOPTIONS = 7,
};

// Classifies a method word ignoring case; words not listed give hcUNKNOWN.
TBkHTTPCommandKind BkHTTPCommandKindOf(std::string_view command);

class TBkHTTPRequestInfo : public TBkRequestHeaderInfo {
public:
    TBkHTTPRequestInfo();

    // Replaces ParamList with the "&"-separated pieces of text, each with "+" as
    // space and URL-decoded; every piece keeps its "=".
    virtual void FillParamList(std::string_view text);

    bool AuthorizationPresent = false;
    TBkServerCookies ReceivedCookies;
    TStringList ParamList;
    // The body stream the application supplied for this request, if any.
    std::unique_ptr<TStream> PostBody;
    std::string RequestLine;
    std::string ClientAddress;
    // Whether the request came over TLS (HTTPS), as its connection's handler says.
    bool Secure = false;
    TBkHTTPSession* CurrentSession = nullptr;
    std::string Document;
    std::string Command;
    std::string ProtocolVersion;
    std::string CredentialUser;
    std::string CredentialPassword;
    std::string ParamText;
    std::string QueryText;
    std::string FormText;
    TBkHTTPCommandKind CommandKind = TBkHTTPCommandKind::hcUNKNOWN;
};

}  // namespace blinket
