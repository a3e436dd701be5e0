// The header records shared by requests and responses: entity fields, request
// fields and response fields, with the move between typed fields and header
// lines (ParseHeaders reads the lines, BuildHeaders rewrites them). A record
// belongs to one worker thread and takes no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "Lib/Protocols/BkAuthentication.h"
#include "Lib/Protocols/BkHeaderList.h"
#include "platform/rtl/Component.h"
#include "platform/rtl/DateTime.h"

namespace blinket {

class TBkEntityHeaderInfo : public TPersistent {
public:
    TBkEntityHeaderInfo();

    // Fields from HeaderLines. ERangeError for a negative "Content-Range" number.
    virtual void ParseHeaders();
    // HeaderLines from the fields; CustomHeaders follow the generated lines.
    virtual void BuildHeaders();
    virtual void ResetFields();

    std::int32_t ContentLength() const { return FContentLength; }
    // Also sets ContentLengthKnown to (value >= 0).
    void SetContentLength(std::int32_t value);
    // True exactly when ContentLength was last assigned a value of 0 or more.
    bool ContentLengthKnown() const { return FContentLengthKnown; }

    std::string CacheControl;
    TBkHeaderList HeaderLines;
    std::string Connection;
    std::string ContentEncoding;
    std::string ContentLanguage;
    std::uint32_t ContentRangeEnd = 0;
    std::uint32_t ContentRangeStart = 0;
    std::uint32_t ContentRangeInstanceLength = 0;
    std::string ContentType;
    std::string ContentVersion;
    TBkHeaderList CustomHeaders;
    TDateTime Date = 0;
    TDateTime Expires = 0;
    TDateTime LastModified = 0;
    std::string Pragma;

protected:
    // Stores -1 without touching ContentLengthKnown, as a reset does.
    void ClearContentLength() { FContentLength = -1; }
    // For a derived BuildHeaders, whose names the entity's lines never use:
    // appended when no custom lines came in, else SetHeaderValue.
    void SetBuiltHeader(std::string_view name, std::string_view value);

private:
    void ResetEntityFields();

    std::int32_t FContentLength = -1;
    bool FContentLengthKnown = false;
};

class TBkRequestHeaderInfo : public TBkEntityHeaderInfo {
public:
    TBkRequestHeaderInfo();

    void ParseHeaders() override;
    void BuildHeaders() override;
    void ResetFields() override;

    std::string Accept;
    std::string AcceptCharSet;
    std::string AcceptEncoding;
    std::string AcceptLanguage;
    std::string From;
    std::string Password;
    std::string Referer;
    std::string UserAgent;
    std::string Username;
    std::string Host;
    std::string ProxyConnection;
    // The ranges of "Range", without its unit and "=".
    std::string Range;
    bool BasicAuthentication = false;
    // Made from Username and Password on the first BuildHeaders that needs it.
    std::unique_ptr<TBkBasicAuthentication> AuthenticationHelper;

private:
    void ResetRequestFields();
};

class TBkResponseHeaderInfo : public TBkEntityHeaderInfo {
public:
    TBkResponseHeaderInfo();

    void ParseHeaders() override;
    void ResetFields() override;

    std::string Location;
    std::string Server;
    std::string ProxyConnection;
    TBkHeaderList ProxyAuthenticate;
    TBkHeaderList WWWAuthenticate;

private:
    void ResetResponseFields();
};

}  // namespace blinket
