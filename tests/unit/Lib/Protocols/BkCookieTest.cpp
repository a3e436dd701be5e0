/*
 * Checks how cookie text becomes fields and how fields become header text again. The tests create
 * cookies through a collection and work on the pointers it returns, filling them by parsing or by
 * hand and then comparing fields and exact composed text, so attribute order counts too. Expiry
 * times depend on the clock, so they are compared through SecondsUntil with a tolerance of two
 * seconds. The later tests cover copying between cookies, searching, deletion together with the
 * domain index, and domain matching. One test changes the time zone of the whole process and has
 * to put it back for the tests that follow.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstdio>

#include "Lib/Protocols/BkCookie.h"
#include "Lib/Protocols/BkHTTPDate.h"
#include "platform/rtl/Exception.h"

using namespace blinket;

namespace {

// Seconds from now until an HTTP date (read as universal time, like the writer's).
double SecondsUntil(const std::string& httpDate) {
    // ParseHTTPDate adds the local offset, so its result compares directly with the local Now().
    // The difference is in days: a date one minute ahead gives 1/1440, which times SecsPerDay is
    // 60.
    return (ParseHTTPDate(httpDate) - Now()) * SecsPerDay;
}

}  // namespace

TEST(BkCookie, ParsesRequestPieces) {
    struct Case {
        std::string text, name, value;
    } cases[] = {
        {"a=1", "a", "1"},
        {"x=1=2", "x", "1=2"},
        {"novalue", "", ""},
        {"e=", "e", ""},
        {"BKHTTPSESSIONID=abc", "BKHTTPSESSIONID", "abc"},
    };
    TBkServerCookies cookies;
    for (const auto& c : cases) {
        // The text is split at its first equals sign, so "x=1=2" keeps "1=2" as the value. Text
        // without one gives neither a name nor a value.
        TBkCookieRFC2109* cookie = cookies.AddCookieText(c.text);
        EXPECT_EQ(c.name, cookie->NameText) << c.text;
        EXPECT_EQ(c.value, cookie->ValueText) << c.text;
        EXPECT_EQ("/", cookie->Path) << c.text;
        // -1 stands for "no max-age given"; 0 is a real value and means expire now.
        EXPECT_EQ(-1, cookie->MaxAge) << c.text;
        // For "novalue" both parts are empty, so the text expected here is a lone "=".
        EXPECT_EQ(c.name + "=" + c.value, cookie->RequestCookieText());
    }
}

TEST(BkCookie, ParsesAttributes) {
    TBkServerCookies cookies;
    TBkCookieRFC2109* c = cookies.Add();
    // Path occurs twice: the first one wins, and its quotes are removed.
    c->ParseCookieText("n=v; path=\"/dir\"; Secure; Domain=example.org; Version=1; comment=hi; path=/other");
    EXPECT_EQ("n", c->NameText);
    EXPECT_EQ("v", c->ValueText);
    EXPECT_EQ("/dir", c->Path);
    EXPECT_TRUE(c->Secure);
    EXPECT_EQ("example.org", c->Domain);
    EXPECT_EQ("1", c->CookieVersion);
    EXPECT_EQ("hi", c->CookieComment);
    EXPECT_EQ(-1, c->MaxAge);
    EXPECT_FALSE(c->OmitExpires);  // no expiry was given

    // Parsing different text on the same cookie starts afresh: the path falls back to "/" and
    // Secure to false, although the earlier text had set both.
    c->ParseCookieText("n=v; max-age=abc");
    EXPECT_EQ(-1, c->MaxAge);  // not a number
    EXPECT_EQ("/", c->Path);
    EXPECT_FALSE(c->Secure);

    // The same text again changes nothing, even after fields were edited.
    c->ValueText = "edited";
    c->ParseCookieText("n=v; max-age=abc");
    EXPECT_EQ("edited", c->ValueText);
}

TEST(BkCookie, MaxAgeBecomesAnExpiryDate) {
    TBkServerCookies cookies;
    TBkCookieRFC2109* c = cookies.Add();
    c->ParseCookieText("n=v; max-age=60");
    EXPECT_FALSE(c->OmitExpires);
    ASSERT_FALSE(c->ExpiresText.empty());
    // Written in the preferred form: it reads back and writes again unchanged.
    EXPECT_EQ(c->ExpiresText, FormatHTTPDate(ParseHTTPDate(c->ExpiresText) - LocalTimeOffset()));
    EXPECT_NEAR(60, SecondsUntil(c->ExpiresText), 2);
    // The expiry goes through date text that holds whole seconds, so a fraction can be lost on the
    // way and 59 is accepted as well.
    EXPECT_TRUE(c->MaxAge == 59 || c->MaxAge == 60) << c->MaxAge;
    // Expires is set now, so max-age is not composed as well.
    EXPECT_EQ("n=v; path=/; expires=" + c->ExpiresText, c->BuildSetCookieText());
}

TEST(BkCookie, ReceivedExpiryIsKeptButNotComposed) {
    TBkServerCookies cookies;
    TBkCookieRFC2109* c = cookies.Add();
    c->ParseCookieText("n=v; expires=Sun, 06 Nov 1994 08:49:37 GMT");
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", c->ExpiresText);
    EXPECT_EQ(-1, c->MaxAge);
    // An expiry that came in as text sets OmitExpires, which keeps it out of the composed text
    // below even though ExpiresText is filled.
    EXPECT_TRUE(c->OmitExpires);
    EXPECT_EQ("n=v; path=/", c->BuildSetCookieText());

    // Assigned on its own, a readable date sets MaxAge (negative in the past);
    // an unreadable one leaves it.
    c->AssignExpires("Sun, 06 Nov 1994 08:49:37 GMT");
    // The exact value depends on today's date, so the bound is loose: a million seconds is less
    // than twelve days.
    EXPECT_LT(c->MaxAge, -1000000);
    // 7 is a marker: if the unreadable date below touched MaxAge, it would no longer be there.
    c->MaxAge = 7;
    c->AssignExpires("not a date");
    EXPECT_EQ(7, c->MaxAge);
    EXPECT_EQ("not a date", c->ExpiresText);
}

TEST(BkCookie, Composition) {
    TBkServerCookies cookies;
    TBkServerCookie* session = cookies.AddServerCookie();
    session->NameText = "BKHTTPSESSIONID";
    session->ValueText = "abcdefghijklmno";
    session->Path = "/";
    // With a negative MaxAge no expires attribute is written.
    session->MaxAge = -1;
    EXPECT_EQ("BKHTTPSESSIONID=abcdefghijklmno; path=/", session->SetCookieText());

    // A server cookie writes a positive MaxAge as an expires date computed at composition, not as
    // max-age.
    session->MaxAge = 3600;
    session->Secure = true;
    const std::string text = session->SetCookieText();
    const std::string prefix = "BKHTTPSESSIONID=abcdefghijklmno; path=/; expires=";
    const std::string suffix = " GMT; secure";
    ASSERT_EQ(prefix, text.substr(0, prefix.size())) << text;
    ASSERT_EQ(suffix, text.substr(text.size() - suffix.size())) << text;
    // The suffix also covers " GMT", which belongs to the date, so its four characters are added
    // back to the length.
    const std::string expires = text.substr(prefix.size(), text.size() - prefix.size() - suffix.size() + 4);
    // "Tue, 5-Dec-2026 07:00:00 GMT": day without a leading zero, dashes, four-digit year.
    char day[4] = {}, month[4] = {};
    int dayOfMonth = 0, year = 0, h = 0, mi = 0, sec = 0, used = 0;
    // Seven fields are converted; %n does not count. It is stored only once the literal GMT has
    // matched, so used stays 0 if that tail is missing. The width of 3 fits the four-byte buffers.
    ASSERT_EQ(7, std::sscanf(expires.c_str(), "%3s, %d-%3s-%d %d:%d:%d GMT%n", day, &dayOfMonth, month, &year, &h,
                             &mi, &sec, &used))
        << expires;
    EXPECT_EQ(static_cast<int>(expires.size()), used) << expires;
    // Position 5 is just past "Tue, ", and the first dash ends the day. A day written as "05"
    // would differ from to_string's "5".
    EXPECT_EQ(std::to_string(dayOfMonth), expires.substr(5, expires.find('-') - 5)) << expires;
    // The dashed form reads back an hour ahead.
    EXPECT_NEAR(3600, SecondsUntil(expires), 2);

    TBkCookieRFC2109* rfc = cookies.Add();
    rfc->NameText = "a";
    rfc->ValueText = "1";
    rfc->Path = "/p";
    rfc->Domain = "d.org";
    // Zero counts as set. No expiry text exists on this cookie, so max-age itself is composed,
    // unlike for the server cookie above.
    rfc->MaxAge = 0;
    rfc->CookieComment = "c";
    rfc->CookieVersion = "1";
    EXPECT_EQ("a=1; path=/p; domain=d.org; max-age=0; comment=c; version=1", rfc->BuildSetCookieText());
    rfc->ValueText.clear();  // no pair for an empty value
    EXPECT_EQ("path=/p; domain=d.org; max-age=0; comment=c; version=1", rfc->BuildSetCookieText());
}

TEST(BkCookie, ServerCookieWithMaxAgeZeroExpiresNow) {
    const char* saved = std::getenv("TZ");
    // The value is copied because setenv may invalidate the pointer from getenv; afterwards saved
    // is only tested for null.
    const std::string previous = saved ? saved : "";
    // XXX-3 is three hours east of universal time, so a local time written as GMT would be 10800
    // seconds off, far beyond the tolerance.
    setenv("TZ", "XXX-3", 1);  // the expiry is universal time, not local
    tzset();
    TBkServerCookies cookies;
    TBkServerCookie* c = cookies.AddServerCookie();
    c->NameText = "n";
    c->ValueText = "v";
    c->MaxAge = 0;
    // Called for its side effect: composing fills ExpiresText, which is read next.
    c->SetCookieText();
    EXPECT_NEAR(0, SecondsUntil(c->ExpiresText), 2) << c->ExpiresText;
    // A variable that was not set must be removed again, because an empty TZ is a different
    // setting from none.
    if (saved)
        setenv("TZ", previous.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(BkCookie, AssignCopiesFromRFC2109Items) {
    TBkServerCookies cookies;
    TBkCookieRFC2109* source = cookies.Add();
    source->ParseCookieText("s=1; path=/x; domain=h.org; secure");
    // The parsed text has no expires, so the flag is set by hand; finding it true in the target
    // shows that it was copied.
    source->OmitExpires = true;
    TBkCookieRFC2109* target = cookies.Add();
    target->Assign(*source);
    EXPECT_EQ("s", target->NameText);
    EXPECT_EQ("/x", target->Path);
    EXPECT_EQ("h.org", target->Domain);
    EXPECT_TRUE(target->Secure);
    EXPECT_TRUE(target->OmitExpires);

    // This collection's factory makes Netscape cookies, which gives Assign a source of another
    // type and makes the static_cast below valid.
    TCollection plain([](TCollection* c) { return std::make_unique<TBkNetscapeCookie>(c); });
    auto* netscape = static_cast<TBkNetscapeCookie*>(plain.Add());
    netscape->NameText = "other";
    target->Assign(*netscape);
    EXPECT_EQ("s", target->NameText);  // not an RFC 2109 source: unchanged
}

TEST(BkCookies, IndexOfCookie) {
    TBkServerCookies cookies;
    cookies.AddCookieText("a=1");
    cookies.AddCookieText("BKHTTPSESSIONID=x");
    cookies.AddCookieText("bkhttpsessionid=y");
    EXPECT_EQ(1, cookies.IndexOfCookie(0, "bkhttpsessionid"));
    EXPECT_EQ(2, cookies.IndexOfCookie(2, "BKHTTPSESSIONID"));
    // A start index past the last item finds nothing and returns -1, while Items with the same
    // index throws.
    EXPECT_EQ(-1, cookies.IndexOfCookie(3, "BKHTTPSESSIONID"));
    EXPECT_EQ(-1, cookies.IndexOfCookie(0, "absent"));
    EXPECT_EQ("y", cookies.Items(2)->ValueText);
    EXPECT_THROW(cookies.Items(3), EListError);
}

TEST(BkCookies, DeletedItemsLeaveTheDomainIndex) {
    TBkCookies cookies;
    TStringList* names = cookies.AddDomain("example.org");
    // The domain attribute ties this cookie to the list added above. Deleting it takes its name
    // "n" out of that list and leaves "other" alone.
    TBkCookieRFC2109* c = cookies.AddCookieText("n=v; domain=example.org");
    names->Add("n");
    names->Add("other");
    cookies.Delete(c->Index());
    cookies.BeginIndexRead();
    ASSERT_EQ(1, cookies.DomainIndex().Count());
    EXPECT_EQ((std::vector<std::string>{"other"}), cookies.DomainIndex().CookiesOfDomain(0)->ToVector());
    cookies.EndIndexRead();
}

TEST(BkCookie, MatchesDomain) {
    TBkServerCookies cookies;
    TBkCookieRFC2109* c = cookies.Add();
    // The leading dot is optional in a match and case is ignored. "badexample.org" ends in the
    // same letters but not at a dot, so it fails; an empty domain matches nothing here.
    c->Domain = ".example.org";
    EXPECT_TRUE(c->MatchesDomain("example.org"));
    EXPECT_TRUE(c->MatchesDomain("www.Example.org"));
    EXPECT_FALSE(c->MatchesDomain("badexample.org"));
    c->Domain.clear();
    EXPECT_FALSE(c->MatchesDomain("example.org"));
}
