// Cookies in both directions: the item classes that parse a cookie text and
// compose a "Set-Cookie" value, and the collections held by the request record
// (cookies received) and the response record (cookies to set). A collection is
// used by one worker thread; only its domain index has a lock of its own.
#pragma once

#include <cstdint>
#include <memory>
#include <shared_mutex>
#include <string>
#include <string_view>
#include <vector>

#include "platform/rtl/Collection.h"
#include "platform/rtl/Strings.h"

namespace blinket {

class TBkNetscapeCookie : public TCollectionItem {
public:
    explicit TBkNetscapeCookie(TCollection* collection) : TCollectionItem(collection) {}

    // The attribute text of a "Set-Cookie" line.
    virtual std::string BuildSetCookieText();
    virtual void AssignExpires(const std::string& text);
    // What the response writer sends after "Set-Cookie: ".
    virtual std::string SetCookieText() { return BuildSetCookieText(); }
    // "name=value", also for an empty value.
    virtual std::string RequestCookieText() const { return NameText + "=" + ValueText; }
    // Takes path, expiry, domain and the secure flag from the normalised pieces.
    virtual void LoadAttributes(const TStrings& attributes);
    // Client-side check: host lies in this cookie's domain (or equals it).
    virtual bool MatchesDomain(std::string_view host) const;

    // Splits "name=value; attr=value; flag" and loads it; the same text twice does nothing.
    void ParseCookieText(const std::string& text);
    // Parses source's composed text and copies OmitExpires; anything but an RFC 2109
    // cookie (or subclass) as source changes nothing.
    void Assign(TBkNetscapeCookie& source);

    std::string NameText;
    std::string ValueText;
    std::string Path;
    std::string ExpiresText;
    std::string Domain;
    bool Secure = false;
    std::string RawText;
    bool OmitExpires = false;
};

class TBkCookieRFC2109 : public TBkNetscapeCookie {
public:
    explicit TBkCookieRFC2109(TCollection* collection);

    std::string BuildSetCookieText() override;
    // Also derives MaxAge from a readable date (whole seconds from now).
    void AssignExpires(const std::string& text) override;
    void LoadAttributes(const TStrings& attributes) override;

    std::int64_t MaxAge = -1;
    std::string CookieVersion;
    std::string CookieComment;
};

class TBkServerCookie : public TBkCookieRFC2109 {
public:
    explicit TBkServerCookie(TCollection* collection);

    // With MaxAge >= 0 writes the expiry (now, universal time, plus MaxAge) first.
    std::string BuildSetCookieText() override;
};

// Domain -> list of cookie names (the attached objects, owned by TBkCookies).
class TBkCookieList : public TStringList {
public:
    TStringList* CookiesOfDomain(int index) const { return static_cast<TStringList*>(GetObject(index)); }
};

class TBkCookies : public TCollection {
public:
    TBkCookies();
    // Removes every item (through the domain index), then frees the index.
    ~TBkCookies() override;

    // EListError for a position outside the collection.
    TBkCookieRFC2109* Items(int index) const;
    TBkCookieRFC2109* Add();
    // Add, then ParseCookieText(text) on the new item.
    TBkCookieRFC2109* AddCookieText(const std::string& text);
    // First position >= from whose name equals name ignoring case; -1 when none.
    int IndexOfCookie(int from, std::string_view name) const;

    // Attaches a new (owned) name list for domain to the index; takes write access.
    TStringList* AddDomain(const std::string& domain);
    TBkCookieList& DomainIndex() { return FDomainIndex; }
    void BeginIndexRead() { FIndexLock.lock_shared(); }
    void EndIndexRead() { FIndexLock.unlock_shared(); }
    void BeginIndexWrite() { FIndexLock.lock(); }
    void EndIndexWrite() { FIndexLock.unlock(); }

protected:
    // Takes the leaving item's name out of its domain's list.
    void Deleting(TCollectionItem* item) override;

private:
    TBkCookieList FDomainIndex;
    std::vector<std::unique_ptr<TStringList>> FDomainLists;
    std::shared_mutex FIndexLock;
};

class TBkServerCookies : public TBkCookies {
public:
    TBkServerCookie* AddServerCookie();
};

}  // namespace blinket
