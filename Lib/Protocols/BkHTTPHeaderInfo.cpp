#include "Lib/Protocols/BkHTTPHeaderInfo.h"

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

std::uint32_t RangeNumber(const std::string& text) {
    const std::int32_t value = StrToIntDef(text, 0);
    if (value < 0) throw ERangeError("Negative number in Content-Range: " + text);
    return static_cast<std::uint32_t>(value);
}

}  // namespace

// ---- TBkEntityHeaderInfo

TBkEntityHeaderInfo::TBkEntityHeaderInfo() {
    HeaderLines.FoldWidth = 1024;
    // C++ runs only this level's reset here; each derived constructor adds its own.
    ResetEntityFields();
}

void TBkEntityHeaderInfo::SetContentLength(std::int32_t value) {
    FContentLength = value;
    FContentLengthKnown = value >= 0;
}

void TBkEntityHeaderInfo::ResetEntityFields() {
    Connection.clear();
    ContentVersion.clear();
    ContentEncoding.clear();
    ContentLanguage.clear();
    ContentType.clear();
    ClearContentLength();
    ContentRangeStart = 0;
    ContentRangeEnd = 0;
    ContentRangeInstanceLength = 0;
    Date = 0;
    Expires = 0;
    LastModified = 0;
    HeaderLines.Clear();
}

void TBkEntityHeaderInfo::ResetFields() { ResetEntityFields(); }

void TBkEntityHeaderInfo::ParseHeaders() {
    Connection = HeaderLines.HeaderValue("Connection");
    ContentVersion = HeaderLines.HeaderValue("Content-Version");
    ContentEncoding = HeaderLines.HeaderValue("Content-Encoding");
    ContentLanguage = HeaderLines.HeaderValue("Content-Language");
    ContentType = HeaderLines.HeaderValue("Content-Type");
    SetContentLength(StrToIntDef(Trim(HeaderLines.HeaderValue("Content-Length")), -1));

    ContentRangeStart = 0;
    ContentRangeEnd = 0;
    ContentRangeInstanceLength = 0;
    std::string range = HeaderLines.HeaderValue("Content-Range");
    if (!range.empty()) {
        Fetch(range, " ");  // the unit
        std::string span = Fetch(range, "/");
        const std::string total = Fetch(range, " ");
        const std::string start = Fetch(span, "-");
        ContentRangeStart = RangeNumber(start);
        ContentRangeEnd = RangeNumber(span);
        ContentRangeInstanceLength = RangeNumber(total);
    }

    Date = ParseHTTPDate(HeaderLines.HeaderValue("Date"));
    LastModified = ParseHTTPDate(HeaderLines.HeaderValue("Last-Modified"));

    // A number of seconds from now, or a date.
    const std::string expires = HeaderLines.HeaderValue("Expires");
    const std::int32_t seconds = StrToIntDef(expires, -1);
    Expires = seconds != -1 ? Now() + seconds / SecsPerDay : ParseHTTPDate(expires);

    Pragma = HeaderLines.HeaderValue("Pragma");
}

void TBkEntityHeaderInfo::BuildHeaders() {
    HeaderLines.Clear();
    if (!Connection.empty()) HeaderLines.SetHeaderValue("Connection", Connection);
    if (!ContentVersion.empty()) HeaderLines.SetHeaderValue("Content-Version", ContentVersion);
    if (!ContentEncoding.empty()) HeaderLines.SetHeaderValue("Content-Encoding", ContentEncoding);
    if (!ContentLanguage.empty()) HeaderLines.SetHeaderValue("Content-Language", ContentLanguage);
    if (!ContentType.empty()) HeaderLines.SetHeaderValue("Content-Type", ContentType);
    if (ContentLength() >= 0) HeaderLines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
    if (ContentRangeEnd != 0 || ContentRangeInstanceLength != 0) {
        const std::string span = ContentRangeEnd != 0
                                     ? std::to_string(ContentRangeStart) + "-" + std::to_string(ContentRangeEnd)
                                     : "*";
        const std::string total = ContentRangeInstanceLength != 0 ? std::to_string(ContentRangeInstanceLength) : "*";
        HeaderLines.SetHeaderValue("Content-Range", "bytes " + span + "/" + total);
    }
    if (!CacheControl.empty()) HeaderLines.SetHeaderValue("Cache-control", CacheControl);
    if (Date > 0) HeaderLines.SetHeaderValue("Date", FormatHTTPDate(Date));
    if (Expires > 0) HeaderLines.SetHeaderValue("Expires", FormatHTTPDate(Expires));
    if (!Pragma.empty()) HeaderLines.SetHeaderValue("Pragma", Pragma);
    // Custom lines come last and are not merged with generated lines of the same name.
    if (CustomHeaders.Count() > 0) HeaderLines.SetText(HeaderLines.Text() + CustomHeaders.Text());
}

// ---- TBkRequestHeaderInfo

TBkRequestHeaderInfo::TBkRequestHeaderInfo() { ResetRequestFields(); }

void TBkRequestHeaderInfo::ResetRequestFields() {
    Accept = "text/html, */*";
    AcceptCharSet.clear();
    UserAgent = "Mozilla/3.0 (compatible; Blinket Library)";
    BasicAuthentication = false;
    Range.clear();
}

void TBkRequestHeaderInfo::ResetFields() {
    ResetRequestFields();
    TBkEntityHeaderInfo::ResetFields();
}

void TBkRequestHeaderInfo::ParseHeaders() {
    TBkEntityHeaderInfo::ParseHeaders();
    Accept = HeaderLines.HeaderValue("Accept");
    AcceptCharSet = HeaderLines.HeaderValue("Accept-Charset");
    AcceptEncoding = HeaderLines.HeaderValue("Accept-Encoding");
    AcceptLanguage = HeaderLines.HeaderValue("Accept-Language");
    Host = HeaderLines.HeaderValue("Host");
    From = HeaderLines.HeaderValue("From");
    Referer = HeaderLines.HeaderValue("Referer");
    UserAgent = HeaderLines.HeaderValue("User-Agent");
    Range = TextAfter(HeaderLines.HeaderValue("Range"), "=");
}

void TBkRequestHeaderInfo::BuildHeaders() {
    TBkEntityHeaderInfo::BuildHeaders();
    const std::pair<const char*, const std::string*> lines[] = {
        {"Proxy-Connection", &ProxyConnection}, {"Host", &Host},
        {"Accept", &Accept},                    {"Accept-Charset", &AcceptCharSet},
        {"Accept-Encoding", &AcceptEncoding},   {"Accept-Language", &AcceptLanguage},
        {"From", &From},                        {"Referer", &Referer},
        {"User-Agent", &UserAgent},
    };
    for (const auto& [name, value] : lines)
        if (!value->empty()) HeaderLines.SetHeaderValue(name, *value);
    if (!Range.empty()) HeaderLines.SetHeaderValue("Range", "bytes=" + Range);
    if (LastModified > 0) HeaderLines.SetHeaderValue("If-Modified-Since", FormatHTTPDate(LastModified));
    if (AuthenticationHelper) {
        HeaderLines.SetHeaderValue("Authorization", AuthenticationHelper->Authentication());
    } else if (BasicAuthentication) {
        AuthenticationHelper = std::make_unique<TBkBasicAuthentication>(Username, Password);
        HeaderLines.SetHeaderValue("Authorization", AuthenticationHelper->Authentication());
    }
}

// ---- TBkResponseHeaderInfo

TBkResponseHeaderInfo::TBkResponseHeaderInfo() { ResetResponseFields(); }

void TBkResponseHeaderInfo::ResetResponseFields() {
    ContentType = "text/html";
    Location.clear();
    Server.clear();
    ProxyAuthenticate.Clear();
    WWWAuthenticate.Clear();
}

void TBkResponseHeaderInfo::ResetFields() {
    TBkEntityHeaderInfo::ResetFields();
    ResetResponseFields();
}

void TBkResponseHeaderInfo::ParseHeaders() {
    TBkEntityHeaderInfo::ParseHeaders();
    Location = HeaderLines.HeaderValue("Location");
    Server = HeaderLines.HeaderValue("Server");
    ProxyConnection = HeaderLines.HeaderValue("Proxy-Connection");
    WWWAuthenticate.Clear();
    HeaderLines.CollectValues("WWW-Authenticate", &WWWAuthenticate);
    ProxyAuthenticate.Clear();
    HeaderLines.CollectValues("Proxy-Authenticate", &ProxyAuthenticate);
}

}  // namespace blinket
