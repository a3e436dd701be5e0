/*
 * Moves header values between typed fields and text lines, for the entity fields common to both
 * directions and for the request and response fields layered on them. The derived ParseHeaders run
 * the entity version first and then pick their own names from the same HeaderLines. The request's
 * BuildHeaders works likewise: the entity level empties the list and writes its lines, then the
 * request adds its own through SetBuiltHeader. Each class has a non-virtual reset for its own
 * fields, which its constructor calls, and a virtual ResetFields that chains the levels.
 */
#include "Lib/Protocols/BkHTTPHeaderInfo.h"

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Exception.h"

namespace blinket {

namespace {

// Text that is not a number, such as "*" or an empty part, counts as 0, which the range fields use
// for "not given". Only a readable negative number raises, so the cast to unsigned cannot wrap.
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

// A negative length means "no length": it is stored as given, but the known flag goes false and
// BuildHeaders writes no line for it.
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
    // One walk over the lines finds them all; the fields are then set in this order.
    static constexpr std::string_view Names[] = {
        "Connection", "Content-Version", "Content-Encoding", "Content-Language", "Content-Type",
        "Content-Length", "Content-Range", "Date", "Last-Modified", "Expires", "Pragma"};
    // Position k in this array belongs to Names[k], and value(k) below relies on it. A name
    // inserted in the middle of the list shifts the numbers after it.
    int at[std::size(Names)];
    HeaderLines.IndexOfHeaders(Names, at);
    const auto value = [&](int k) { return HeaderLines.HeaderValueAt(at[k]); };

    Connection = value(0);
    ContentVersion = value(1);
    ContentEncoding = value(2);
    ContentLanguage = value(3);
    ContentType = value(4);
    // Text that is not a number becomes -1, so the length counts as unknown and not as an empty
    // body.
    SetContentLength(StrToIntDef(Trim(value(5)), -1));

    // Zeroed first so that a reused record does not keep the range of an earlier message when this
    // one has none.
    ContentRangeStart = 0;
    ContentRangeEnd = 0;
    ContentRangeInstanceLength = 0;
    std::string range = value(6);
    if (!range.empty()) {
        Fetch(range, " ");  // the unit
        std::string span = Fetch(range, "/");
        const std::string total = Fetch(range, " ");
        const std::string start = Fetch(span, "-");
        ContentRangeStart = RangeNumber(start);
        ContentRangeEnd = RangeNumber(span);
        ContentRangeInstanceLength = RangeNumber(total);
    }

    Date = ParseHTTPDate(value(7));
    LastModified = ParseHTTPDate(value(8));

    // A number of seconds from now, or a date.
    const std::string expires = value(9);
    // The default -1 marks text that is not a plain number, which is then read as a date. A value
    // of "0" gives the present moment.
    const std::int32_t seconds = StrToIntDef(expires, -1);
    Expires = seconds != -1 ? Now() + seconds / SecsPerDay : ParseHTTPDate(expires);

    Pragma = value(10);
}

void TBkEntityHeaderInfo::BuildHeaders() {
    HeaderLines.Clear();
    // Each name below comes once into the emptied list: appended without a look-up.
    if (!Connection.empty()) HeaderLines.AddHeader("Connection", Connection);
    if (!ContentVersion.empty()) HeaderLines.AddHeader("Content-Version", ContentVersion);
    if (!ContentEncoding.empty()) HeaderLines.AddHeader("Content-Encoding", ContentEncoding);
    if (!ContentLanguage.empty()) HeaderLines.AddHeader("Content-Language", ContentLanguage);
    if (!ContentType.empty()) HeaderLines.AddHeader("Content-Type", ContentType);
    // Zero is a real length and is written; only negative values are left out.
    if (ContentLength() >= 0) HeaderLines.AddHeader("Content-Length", std::to_string(ContentLength()));
    if (ContentRangeEnd != 0 || ContentRangeInstanceLength != 0) {
        const std::string span = ContentRangeEnd != 0
                                     ? std::to_string(ContentRangeStart) + "-" + std::to_string(ContentRangeEnd)
                                     : "*";
        const std::string total = ContentRangeInstanceLength != 0 ? std::to_string(ContentRangeInstanceLength) : "*";
        HeaderLines.AddHeader("Content-Range", "bytes " + span + "/" + total);
    }
    if (!CacheControl.empty()) HeaderLines.AddHeader("Cache-control", CacheControl);
    // FormatHTTPDate converts nothing and ends the text with GMT, so the date fields must hold
    // universal time when the lines are built.
    if (Date > 0) HeaderLines.AddHeader("Date", FormatHTTPDate(Date));
    if (Expires > 0) HeaderLines.AddHeader("Expires", FormatHTTPDate(Expires));
    if (!Pragma.empty()) HeaderLines.AddHeader("Pragma", Pragma);
    // Custom lines come last and are not merged with generated lines of the same name.
    if (CustomHeaders.Count() > 0) HeaderLines.SetText(HeaderLines.Text() + CustomHeaders.Text());
}

// By the time a derived BuildHeaders calls this, the custom lines are already in HeaderLines, and
// one of them may carry the same name. A plain append could then leave two lines of that name, so
// the look-up is skipped only when there are no custom lines.
void TBkEntityHeaderInfo::SetBuiltHeader(std::string_view name, std::string_view value) {
    if (CustomHeaders.Count() == 0)
        HeaderLines.AddHeader(name, value);
    else
        HeaderLines.SetHeaderValue(name, value);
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
    // Runs first, so a Content-Range that raises there leaves the request fields as they were.
    TBkEntityHeaderInfo::ParseHeaders();
    static constexpr std::string_view Names[] = {"Accept", "Accept-Charset", "Accept-Encoding", "Accept-Language",
                                                 "Host",   "From",           "Referer",         "User-Agent",
                                                 "Range"};
    int at[std::size(Names)];
    HeaderLines.IndexOfHeaders(Names, at);
    const auto value = [&](int k) { return HeaderLines.HeaderValueAt(at[k]); };
    Accept = value(0);
    AcceptCharSet = value(1);
    AcceptEncoding = value(2);
    AcceptLanguage = value(3);
    Host = value(4);
    From = value(5);
    Referer = value(6);
    UserAgent = value(7);
    // Keeps "0-499" of "bytes=0-499"; BuildHeaders puts "bytes=" back in front.
    Range = TextAfter(value(8), "=");
}

void TBkRequestHeaderInfo::BuildHeaders() {
    // Must come first, because it empties HeaderLines and would wipe out lines added before it.
    TBkEntityHeaderInfo::BuildHeaders();
    const std::pair<const char*, const std::string*> lines[] = {
        {"Proxy-Connection", &ProxyConnection}, {"Host", &Host},
        {"Accept", &Accept},                    {"Accept-Charset", &AcceptCharSet},
        {"Accept-Encoding", &AcceptEncoding},   {"Accept-Language", &AcceptLanguage},
        {"From", &From},                        {"Referer", &Referer},
        {"User-Agent", &UserAgent},
    };
    for (const auto& [name, value] : lines)
        if (!value->empty()) SetBuiltHeader(name, *value);
    if (!Range.empty()) SetBuiltHeader("Range", "bytes=" + Range);
    // The request sends its LastModified field as the condition of a conditional fetch, under this
    // other name.
    if (LastModified > 0) SetBuiltHeader("If-Modified-Since", FormatHTTPDate(LastModified));
    // An existing helper wins over the BasicAuthentication flag. One made in the branch below
    // stays in the record and serves later builds too.
    if (AuthenticationHelper) {
        SetBuiltHeader("Authorization", AuthenticationHelper->Authentication());
    } else if (BasicAuthentication) {
        AuthenticationHelper = std::make_unique<TBkBasicAuthentication>(Username, Password);
        SetBuiltHeader("Authorization", AuthenticationHelper->Authentication());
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
    // The entity reset clears ContentType, so it has to run before ResetResponseFields sets the
    // "text/html" default; the other way round the default would be lost.
    TBkEntityHeaderInfo::ResetFields();
    ResetResponseFields();
}

void TBkResponseHeaderInfo::ParseHeaders() {
    TBkEntityHeaderInfo::ParseHeaders();
    Location = HeaderLines.HeaderValue("Location");
    Server = HeaderLines.HeaderValue("Server");
    ProxyConnection = HeaderLines.HeaderValue("Proxy-Connection");
    // A response may carry several challenges, so they go into lists, emptied first so that those
    // of an earlier response do not stay.
    WWWAuthenticate.Clear();
    HeaderLines.CollectValues("WWW-Authenticate", &WWWAuthenticate);
    ProxyAuthenticate.Clear();
    HeaderLines.CollectValues("Proxy-Authenticate", &ProxyAuthenticate);
}

}  // namespace blinket
