/*
 * Parses cookie text into fields and composes it again, and keeps cookies in collections with an
 * index by domain. ParseCookieText splits the text, brings attribute names to upper case and
 * passes the pieces to the virtual LoadAttributes, which stores the expiry through the virtual
 * AssignExpires; the RFC 2109 class hooks into both to keep MaxAge and ExpiresText related.
 * Composing runs from the subclass down to the Netscape part, which writes first.
 */
#include "Lib/Protocols/BkCookie.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/System/BkGlobal.h"

namespace blinket {

namespace {

// Appends "; name=value" (no "; " at the start), only for a non-empty value.
void AddAttribute(std::string& text, std::string_view name, std::string_view value) {
    if (value.empty()) return;
    if (!text.empty()) text += "; ";
    text.append(name).append("=").append(value);
}

void AddFlag(std::string& text, std::string_view name) {
    if (!text.empty()) text += "; ";
    text.append(name);
}

// Universal time now, through the OS time-zone bias.
TDateTime UniversalNow() { return Now() - LocalTimeOffset(); }

}  // namespace

// ---- TBkNetscapeCookie

std::string TBkNetscapeCookie::BuildSetCookieText() {
    std::string text;
    if (!ValueText.empty()) text = NameText + "=" + ValueText;
    AddAttribute(text, "path", Path);
    if (!OmitExpires) AddAttribute(text, "expires", ExpiresText);
    AddAttribute(text, "domain", Domain);
    if (Secure) AddFlag(text, "secure");
    return text;
}

void TBkNetscapeCookie::AssignExpires(const std::string& text) { ExpiresText = text; }

void TBkNetscapeCookie::LoadAttributes(const TStrings& attributes) {
    Path = attributes.Values("PATH");
    if (Path.empty()) {
        Path = "/";
    } else {
        // A quoted path loses its quotes. The second emptiness test matters for a path that is a
        // single quote: the first erase empties it, and back() on an empty string is undefined.
        if (Path.front() == '"') Path.erase(0, 1);
        if (!Path.empty() && Path.back() == '"') Path.pop_back();
    }
    AssignExpires(attributes.Values("EXPIRES"));
    Domain = attributes.Values("DOMAIN");
    // A flag is found as a whole piece in upper case, the form ParseCookieText gives it.
    Secure = attributes.IndexOf("SECURE") >= 0;
}

bool TBkNetscapeCookie::MatchesDomain(std::string_view host) const {
    if (Domain.empty()) return false;
    std::string_view domain = Domain;
    if (domain.front() == '.') domain.remove_prefix(1);
    if (SameText(host, domain)) return true;
    return host.size() > domain.size() && host[host.size() - domain.size() - 1] == '.' &&
           SameText(host.substr(host.size() - domain.size()), domain);
}

void TBkNetscapeCookie::ParseCookieText(const std::string& text) {
    // RawText is the last text parsed. Fields changed by hand since then survive a repeated call
    // with that text.
    if (text == RawText) return;
    RawText = text;

    TStringList pieces;
    if (text.find(';') == std::string::npos) {
        pieces.SetText(text);
    } else {
        std::string rest = text;
        while (rest.find(';') != std::string::npos) pieces.Add(Trim(Fetch(rest, ";")));
        if (!rest.empty()) pieces.Add(Trim(rest));
    }

    NameText.clear();
    ValueText.clear();
    // The cookie's own pair leaves the list before the attributes are read, so a cookie named
    // "path" is not taken for the attribute. The split is at the first '=': "a=b=c" gives "a" and
    // "b=c".
    if (pieces.Count() > 0) {
        const std::string& first = pieces[0];
        if (const std::size_t at = first.find('='); at != std::string::npos) {
            NameText = first.substr(0, at);
            ValueText = first.substr(at + 1);
        }
        pieces.Delete(0);
    }

    // A name given twice takes the value of its first occurrence.
    for (int i = 0; i < pieces.Count(); ++i) {
        if (pieces[i].find('=') == std::string::npos) {
            pieces.Put(i, UpperCase(pieces[i]));
        } else {
            const std::string name = UpperCase(pieces.Names(i));
            pieces.Put(i, name + "=" + pieces.Values(name));
        }
    }
    LoadAttributes(pieces);
}

void TBkNetscapeCookie::Assign(TBkNetscapeCookie& source) {
    auto* rfc = dynamic_cast<TBkCookieRFC2109*>(&source);
    if (rfc == nullptr) return;
    // Composing may rewrite source's ExpiresText, which is why source is not const. OmitExpires is
    // copied after the parse, since LoadAttributes may change it on an RFC 2109 target.
    ParseCookieText(rfc->BuildSetCookieText());
    OmitExpires = rfc->OmitExpires;
}

// ---- TBkCookieRFC2109

TBkCookieRFC2109::TBkCookieRFC2109(TCollection* collection) : TBkNetscapeCookie(collection) {
    OmitExpires = true;
}

std::string TBkCookieRFC2109::BuildSetCookieText() {
    std::string text = TBkNetscapeCookie::BuildSetCookieText();
    // A negative MaxAge means none was given. An expiry text takes precedence over max-age here.
    if (MaxAge >= 0 && ExpiresText.empty()) AddAttribute(text, "max-age", std::to_string(MaxAge));
    AddAttribute(text, "comment", CookieComment);
    AddAttribute(text, "version", CookieVersion);
    return text;
}

void TBkCookieRFC2109::AssignExpires(const std::string& text) {
    TDateTime expires = 0;
    // Date values count in days, so a date half a day ahead gives 43200 seconds. An unreadable
    // date leaves MaxAge as it was but is still stored as text.
    if (!text.empty() && TryParseHTTPDate(text, expires))
        MaxAge = static_cast<std::int64_t>(std::trunc((expires - Now()) * SecsPerDay));
    TBkNetscapeCookie::AssignExpires(text);
}

void TBkCookieRFC2109::LoadAttributes(const TStrings& attributes) {
    TBkNetscapeCookie::LoadAttributes(attributes);
    MaxAge = StrToIntDef(attributes.Values("MAX-AGE"), -1);
    CookieVersion = attributes.Values("VERSION");
    CookieComment = attributes.Values("COMMENT");
    if (ExpiresText.empty()) {
        OmitExpires = false;
        // Seconds become a fraction of a day: 3600 / 86400 is about 0.0417. AssignExpires stores
        // the text and derives MaxAge from it once more if the date is readable.
        if (MaxAge >= 0)
            AssignExpires(FormatHTTPDate(UniversalNow() + static_cast<double>(MaxAge) / SecsPerDay));
    }
}

// ---- TBkServerCookie

TBkServerCookie::TBkServerCookie(TCollection* collection) : TBkCookieRFC2109(collection) { OmitExpires = false; }

std::string TBkServerCookie::BuildSetCookieText() {
    // The expiry counts from the moment of composing, so each call writes a new one. With
    // ExpiresText set, the inherited part then leaves max-age out.
    if (MaxAge >= 0) {
        static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
        static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
        const TDateTime expires = UniversalNow() + static_cast<double>(MaxAge) / SecsPerDay;
        const TDateParts d = DecodeDate(expires);
        const TTimeParts t = DecodeTime(expires);
        char text[64];
        // DayOfWeek counts from 1 for Sunday and months start at 1, hence the two subtractions.
        std::snprintf(text, sizeof text, "%s, %d-%s-%d %.2d:%.2d:%.2d GMT", Days[DayOfWeek(expires) - 1], d.Day,
                      Months[d.Month - 1], d.Year, t.Hour, t.Minute, t.Second);
        ExpiresText = text;
    }
    return TBkCookieRFC2109::BuildSetCookieText();
}

// ---- TBkCookies

TBkCookies::TBkCookies()
    : TCollection([](TCollection* owner) { return std::make_unique<TBkCookieRFC2109>(owner); }) {}

// The items must go while this class's Deleting and its index still exist; in the base's
// destructor the override would no longer be called.
TBkCookies::~TBkCookies() { Clear(); }

TBkCookieRFC2109* TBkCookies::Items(int index) const {
    return static_cast<TBkCookieRFC2109*>(TCollection::Items(index));
}

TBkCookieRFC2109* TBkCookies::Add() { return static_cast<TBkCookieRFC2109*>(TCollection::Add()); }

TBkCookieRFC2109* TBkCookies::AddCookieText(const std::string& text) {
    TBkCookieRFC2109* cookie = Add();
    cookie->ParseCookieText(text);
    return cookie;
}

int TBkCookies::IndexOfCookie(int from, std::string_view name) const {
    for (int i = from; i < Count(); ++i)
        if (SameText(Items(i)->NameText, name)) return i;
    return -1;
}

// The index holds plain pointers and FDomainLists owns the lists; they stay put when the vector
// grows. The lock is not recursive, so a caller must not already hold it.
TStringList* TBkCookies::AddDomain(const std::string& domain) {
    std::unique_lock lock(FIndexLock);
    FDomainLists.push_back(std::make_unique<TStringList>());
    TStringList* names = FDomainLists.back().get();
    FDomainIndex.AddObject(domain, names);
    return names;
}

// Takes the write lock itself, so no item may be removed by a thread that holds the index lock. A
// domain or name that is not in the index is skipped.
void TBkCookies::Deleting(TCollectionItem* item) {
    const auto* cookie = static_cast<const TBkNetscapeCookie*>(item);
    std::unique_lock lock(FIndexLock);
    const int domain = FDomainIndex.IndexOf(cookie->Domain);
    if (domain < 0) return;
    TStringList* names = FDomainIndex.CookiesOfDomain(domain);
    const int name = names ? names->IndexOf(cookie->NameText) : -1;
    if (name >= 0) names->Delete(name);
}

// ---- TBkServerCookies

TBkServerCookie* TBkServerCookies::AddServerCookie() {
    // The collection's own Add would create a plain TBkCookieRFC2109, so the server cookie is made
    // here and handed over.
    return static_cast<TBkServerCookie*>(Adopt(std::make_unique<TBkServerCookie>(this)));
}

}  // namespace blinket
