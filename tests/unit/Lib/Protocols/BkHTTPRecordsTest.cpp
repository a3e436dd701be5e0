/*
 * Exercises the HTTP response and request records on their own, without a connection. For a
 * response, the tests set fields, call BuildHeaders and compare the resulting header lines; for a
 * request they also go the other way, loading HeaderLines and letting ParseHeaders fill the
 * fields. Lines are compared as whole lists, so order, spelling and duplicates all count. Further
 * tests cover who destroys the body stream, the status texts, and the splitting of parameters.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/MemoryStream.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

// Copies the list into a plain vector, so that one EXPECT_EQ compares count, order and text
// together.
V Lines(const TStrings& list) {
    V lines;
    for (int i = 0; i < list.Count(); ++i) lines.push_back(list[i]);
    return lines;
}

// A stream that reports its own destruction.
class TTrackedStream : public TMemoryStream {
public:
    // Clearing the flag on construction ties a later true to the end of this stream.
    explicit TTrackedStream(bool& destroyed) : FDestroyed(destroyed) { FDestroyed = false; }
    ~TTrackedStream() override { FDestroyed = true; }

private:
    // The flag is written from the destructor, so it must outlive the stream; the ownership test
    // declares its flags outside the record's scope for that reason.
    bool& FDestroyed;
};

}  // namespace

TEST(BkHTTPResponseInfo, StatusTexts) {
    struct Case {
        int code;
        const char* text;
    } cases[] = {
        {100, "Continue"},
        {200, "OK"},
        {203, "Non-authoritative Information"},
        {206, "Partial Content"},
        {302, "Moved Temporarily"},
        {305, "Use Proxy"},
        {401, "Unauthorized"},
        {405, "Method not allowed"},
        {413, "Request Entity To Long"},
        {414, "Request-URI Too Long. 256 Chars max"},
        {415, "Unsupported Media Type"},
        {500, "Internal Server Error"},
        {504, "Gateway timeout"},
        {505, "HTTP version not supported"},
        {999, "Unknown Response Code"},
        {402, "Unknown Response Code"},
        {0, "Unknown Response Code"},
    };
    TBkHTTPResponseInfo response(nullptr, nullptr);
    for (const auto& c : cases) {
        // A code without a text of its own, such as 402, 999 or 0, is still stored as given and
        // gets the common "Unknown Response Code".
        response.SetResponseCode(c.code);
        EXPECT_EQ(c.code, response.ResponseCode());
        EXPECT_EQ(c.text, response.StatusText) << c.code;
        EXPECT_FALSE(response.CloseAfterResponse()) << c.code;
    }
    // 404 stays out of the table because it also switches CloseAfterResponse on and sets
    // Connection to "close", while the loop expects false for each code.
    response.SetResponseCode(404);
    EXPECT_EQ("Not Found", response.StatusText);
    EXPECT_TRUE(response.CloseAfterResponse());
    EXPECT_EQ("close", response.Connection);
}

TEST(BkHTTPResponseInfo, FreshRecordAndSetters) {
    TBkHTTPResponseInfo response(nullptr, nullptr);
    EXPECT_EQ(200, response.ResponseCode());
    EXPECT_EQ("OK", response.StatusText);
    EXPECT_EQ("text/html", response.ContentType);
    EXPECT_EQ("Blinket/1.4", response.Server);
    EXPECT_EQ(-1, response.ContentLength());
    EXPECT_FALSE(response.ContentLengthKnown());
    EXPECT_FALSE(response.HeaderWritten);
    EXPECT_FALSE(response.CloseAfterResponse());
    // Connection stays empty until SetCloseAfterResponse is called, even though the flag already
    // reads false. A record left like this gets no Connection line from BuildHeaders.
    EXPECT_EQ("", response.Connection);
    EXPECT_FALSE(response.HeaderLines.FoldOnWrite);
    EXPECT_EQ(1024, response.HeaderLines.FoldWidth);

    // Zero is a known length, for an empty body; negative values mean unknown. The same record
    // goes from 43 to -1, so the setter must also be able to take the known state back.
    for (auto [length, known] : {std::pair{0, true}, {43, true}, {-1, false}, {-5, false}}) {
        response.SetContentLength(length);
        EXPECT_EQ(known, response.ContentLengthKnown()) << length;
    }
    response.SetCloseAfterResponse(false);
    EXPECT_EQ("keep-alive", response.Connection);
    response.SetCloseAfterResponse(true);
    EXPECT_EQ("close", response.Connection);

    // A reset keeps ContentLengthKnown as it was.
    response.SetContentLength(5);
    response.ResetFields();
    EXPECT_EQ(-1, response.ContentLength());
    EXPECT_TRUE(response.ContentLengthKnown());
    EXPECT_EQ("text/html", response.ContentType);
    // A fresh record names the server but a reset one does not, so after ResetFields the Server
    // line is missing until the field is set again.
    EXPECT_EQ("", response.Server);
}

TEST(BkHTTPResponseInfo, BodyStreamOwnership) {
    bool destroyed = false;
    auto* kept = new TTrackedStream(destroyed);
    {
        TBkHTTPResponseInfo response(nullptr, nullptr);
        // Passing a reference lends the stream and leaves it with the caller; passing a
        // unique_ptr, as further down, hands it over.
        response.SetBodyStream(*kept);
        EXPECT_FALSE(response.OwnsBodyStream());
        // Releasing a lent stream drops the record's pointer without destroying the stream.
        response.ReleaseBodyStream();
        EXPECT_EQ(nullptr, response.BodyStream());
        EXPECT_FALSE(destroyed);
    }
    // The record is gone by now and the stream is still alive, so the delete below is the test's
    // own duty.
    EXPECT_FALSE(destroyed);
    delete kept;

    // Two flags tell the streams apart: the first must end when it is replaced, the second no
    // earlier than the record.
    bool first = false, second = false;
    {
        TBkHTTPResponseInfo response(nullptr, nullptr);
        response.SetBodyStream(std::make_unique<TTrackedStream>(first));
        response.SetBodyStream(std::make_unique<TTrackedStream>(second));  // an owned stream is not lost
        EXPECT_TRUE(first);
        EXPECT_FALSE(second);
    }
    EXPECT_TRUE(second);  // destroyed with the record
}

TEST(BkHTTPResponseInfo, HeaderLinesInOrder) {
    struct Case {
        const char* what;
        // Changes a record that still has its defaults, so the expected lines also hold
        // Content-Type and Server unless the case clears them.
        std::function<void(TBkHTTPResponseInfo&)> set;
        V lines;
    } cases[] = {
        {"default record, as the loop leaves it",
         [](TBkHTTPResponseInfo& r) { r.SetCloseAfterResponse(true); },
         {"Connection: close", "Content-Type: text/html", "Server: Blinket/1.4"}},
        {"with a length",
         [](TBkHTTPResponseInfo& r) {
             r.SetCloseAfterResponse(true);
             r.SetContentLength(1234);
         },
         {"Connection: close", "Content-Type: text/html", "Content-Length: 1234", "Server: Blinket/1.4"}},
        {"custom Server replaced in place, other custom lines kept",
         [](TBkHTTPResponseInfo& r) {
             r.CustomHeaders.Add("X-One: 1");
             // The generated Server value takes over this line at its position between the two X-
             // lines, instead of being added at the end.
             r.CustomHeaders.Add("Server: custom");
             r.CustomHeaders.Add("X-Two: 2");
         },
         {"Content-Type: text/html", "X-One: 1", "Server: Blinket/1.4", "X-Two: 2"}},
        {"custom lines of generated names stay below the generated ones",
         [](TBkHTTPResponseInfo& r) {
             r.SetContentLength(5);
             // Generated Content-Type and Content-Length lines come before the custom ones and do
             // not replace them, so both names appear twice. Location and Server are written after
             // the custom lines and do replace a line of the same name, which is why "/custom"
             // turns into "/x".
             r.CustomHeaders.Add("content-length: 9");
             r.CustomHeaders.Add("Content-Type: custom");
             r.CustomHeaders.Add("Location: /custom");
             r.Location = "/x";
         },
         {"Content-Type: text/html", "Content-Length: 5", "content-length: 9", "Content-Type: custom",
          "Location: /x", "Server: Blinket/1.4"}},
        {"no content type, no server",
         [](TBkHTTPResponseInfo& r) {
             r.ContentType.clear();
             r.Server.clear();
             // A length of 0 is known, so its line is written; it is the one line left in this
             // case.
             r.SetContentLength(0);
         },
         {"Content-Length: 0"}},
        {"every entity field",
         [](TBkHTTPResponseInfo& r) {
             // The expected order is that of BuildHeaders, not of these assignments: Last-Modified
             // comes out last although Location is assigned last. No length is set, so there is no
             // Content-Length line.
             r.Connection = "keep-alive";
             r.ContentVersion = "1";
             r.ContentEncoding = "gzip";
             r.ContentLanguage = "en";
             r.ContentRangeStart = 10;
             r.ContentRangeEnd = 19;
             r.ContentRangeInstanceLength = 100;
             r.CacheControl = "no-cache";
             // The value is written as it stands and labelled GMT, so whoever fills these fields
             // must supply universal time.
             r.Date = EncodeDate(1994, 11, 6) + EncodeTime(8, 49, 37, 0);
             r.Expires = r.Date;
             r.LastModified = r.Date;
             r.Pragma = "no-cache";
             r.Location = "/x";
         },
         {"Connection: keep-alive", "Content-Version: 1", "Content-Encoding: gzip", "Content-Language: en",
          "Content-Type: text/html", "Content-Range: bytes 10-19/100", "Cache-control: no-cache",
          "Date: Sun, 06 Nov 1994 08:49:37 GMT", "Expires: Sun, 06 Nov 1994 08:49:37 GMT", "Pragma: no-cache",
          "Server: Blinket/1.4", "Location: /x", "Last-Modified: Sun, 06 Nov 1994 08:49:37 GMT"}},
        {"open content ranges",
         [](TBkHTTPResponseInfo& r) {
             r.ContentType.clear();
             r.Server.clear();
             // With start and end left at 0 and just the total set, the range part is written as
             // "*".
             r.ContentRangeInstanceLength = 7;
         },
         {"Content-Range: bytes */7"}},
    };
    for (const auto& c : cases) {
        // A new record for each case keeps fields and custom lines from leaking into the next one.
        TBkHTTPResponseInfo response(nullptr, nullptr);
        c.set(response);
        response.BuildHeaders();
        EXPECT_EQ(c.lines, Lines(response.HeaderLines)) << c.what;
    }
}

TEST(BkHTTPResponseInfo, BasicRealmMakesA401Challenge) {
    TBkHTTPResponseInfo response(nullptr, nullptr);
    // Set beforehand to show that the challenge overwrites an existing body.
    response.BodyText = "replaced";
    // A realm is enough to ask for a challenge; the test never sets 401 itself. Code, status text
    // and body have their final values once BuildHeaders has run, so they must be read after it.
    response.BasicRealm = "Blinket area";
    response.BuildHeaders();
    EXPECT_EQ(401, response.ResponseCode());
    EXPECT_EQ("Unauthorized", response.StatusText);
    EXPECT_EQ("Basic realm=\"Blinket area\"", response.HeaderLines.HeaderValue("WWW-Authenticate"));
    EXPECT_EQ("<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>", response.BodyText);
}

// The application's answer to a GET of the built-in 43-byte GIF, with keep-alive off.
TEST(BkHTTPResponseInfo, PlaceholderGifHeaderLines) {
    TBkHTTPResponseInfo response(nullptr, nullptr);
    response.SetCloseAfterResponse(true);
    response.Server = "Blinket/1.4";
    response.ContentType = "image/gif";
    // The bytes are filler; just their number, 43, matters for the header lines.
    auto body = std::make_unique<TMemoryStream>(TBytes(43, 0x47));
    // The size has to be read before the move, which leaves body null.
    const std::int64_t size = body->Size();
    response.SetBodyStream(std::move(body));
    // The stream reports its size in 64 bits while the setter is given 32, hence the cast.
    response.SetContentLength(static_cast<std::int32_t>(size));
    response.BuildHeaders();
    EXPECT_EQ((V{"Connection: close", "Content-Type: image/gif", "Content-Length: 43", "Server: Blinket/1.4"}),
              Lines(response.HeaderLines));
}

TEST(BkHTTPRequestInfo, FreshRecord) {
    TBkHTTPRequestInfo request;
    EXPECT_EQ("text/html, */*", request.Accept);
    EXPECT_EQ("Mozilla/3.0 (compatible; Blinket Library)", request.UserAgent);
    EXPECT_FALSE(request.BasicAuthentication);
    EXPECT_EQ(TBkHTTPCommandKind::hcUNKNOWN, request.CommandKind);
    EXPECT_EQ(-1, request.ContentLength());
    EXPECT_FALSE(request.ContentLengthKnown());
    EXPECT_EQ(0, request.ReceivedCookies.Count());
    EXPECT_EQ(0, request.ParamList.Count());
    EXPECT_EQ(nullptr, request.PostBody);
    // Requests fold long lines on writing, unlike responses, where the flag is off; the width is
    // 1024 in both.
    EXPECT_TRUE(request.HeaderLines.FoldOnWrite);
    EXPECT_EQ(1024, request.HeaderLines.FoldWidth);
}

TEST(BkHTTPRequestInfo, CommandKinds) {
    struct Case {
        const char* word;
        TBkHTTPCommandKind kind;
    } cases[] = {
        {"get", TBkHTTPCommandKind::hcGET},        {"HEAD", TBkHTTPCommandKind::hcHEAD},
        {"Post", TBkHTTPCommandKind::hcPOST},      {"DELETE", TBkHTTPCommandKind::hcDELETE},
        {"put", TBkHTTPCommandKind::hcPUT},        {"TRACE", TBkHTTPCommandKind::hcTRACE},
        {"options", TBkHTTPCommandKind::hcOPTIONS}, {"PATCH", TBkHTTPCommandKind::hcUNKNOWN},
        {"", TBkHTTPCommandKind::hcUNKNOWN},
    };
    // Case does not matter, as "get" and "Post" show. An unlisted word or an empty one gives
    // hcUNKNOWN rather than an error.
    for (const auto& c : cases) EXPECT_EQ(c.kind, BkHTTPCommandKindOf(c.word)) << c.word;
}

TEST(BkHTTPRequestInfo, ParsesABrowserHeaderBlock) {
    // Parsed dates are shifted by the local offset. Under UTC that shift is zero, so the Date
    // header reads back as 08:49:37; two hours further east it would be 10:49:37.
    setenv("TZ", "UTC0", 1);
    tzset();
    TBkHTTPRequestInfo request;
    request.HeaderLines.SetText(
        "Host: ads.example.com\r\n"
        "User-Agent: Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0\r\n"
        "Accept: image/avif,image/webp,*/*\r\n"
        "Accept-Language: en-US,en;q=0.5\r\n"
        "Accept-Encoding: gzip, deflate\r\n"
        "Referer: http://news.example.org/\r\n"
        "Connection: keep-alive\r\n"
        "Content-Type: text/plain\r\n"
        "Content-Length:  12 \r\n"
        "Content-Range: bytes 5-9/100\r\n"
        "Date: Sun, 06 Nov 1994 08:49:37 GMT\r\n"
        "Range: bytes=0-99\r\n"
        "Pragma: no-cache\r\n"
        "Expires: 3600\r\n");
    request.ParseHeaders();
    EXPECT_EQ("ads.example.com", request.Host);
    EXPECT_EQ("Mozilla/5.0 (X11; Linux x86_64; rv:128.0) Gecko/20100101 Firefox/128.0", request.UserAgent);
    EXPECT_EQ("image/avif,image/webp,*/*", request.Accept);
    // The block has no Accept-Charset line, so the field ends up empty.
    EXPECT_EQ("", request.AcceptCharSet);
    EXPECT_EQ("en-US,en;q=0.5", request.AcceptLanguage);
    EXPECT_EQ("gzip, deflate", request.AcceptEncoding);
    EXPECT_EQ("http://news.example.org/", request.Referer);
    EXPECT_EQ("keep-alive", request.Connection);
    EXPECT_EQ("text/plain", request.ContentType);
    // The blanks around the number in "  12 " do not get in the way.
    EXPECT_EQ(12, request.ContentLength());
    EXPECT_TRUE(request.ContentLengthKnown());
    EXPECT_EQ(5u, request.ContentRangeStart);
    EXPECT_EQ(9u, request.ContentRangeEnd);
    EXPECT_EQ(100u, request.ContentRangeInstanceLength);
    EXPECT_EQ("Sun, 06 Nov 1994 08:49:37 GMT", FormatHTTPDate(request.Date));
    // The "bytes=" unit is taken off here and put back by BuildHeaders, so Range holds the bare
    // interval.
    EXPECT_EQ("0-99", request.Range);
    EXPECT_EQ("no-cache", request.Pragma);
    // A plain number in Expires counts seconds from now: 3600 becomes a time one hour ahead.
    EXPECT_NEAR(3600, (request.Expires - Now()) * SecsPerDay, 5);
    unsetenv("TZ");
    tzset();
}

TEST(BkHTTPRequestInfo, ParsingOddValues) {
    TBkHTTPRequestInfo request;
    // None of these values raises an error: the length stays unknown, and the asterisks leave the
    // range numbers at 0.
    request.HeaderLines.SetText("Content-Length: ten\r\nContent-Range: bytes */*\r\nExpires: -1\r\n");
    request.ParseHeaders();
    EXPECT_EQ(-1, request.ContentLength());
    EXPECT_FALSE(request.ContentLengthKnown());
    EXPECT_EQ(0u, request.ContentRangeStart);
    EXPECT_EQ(0u, request.ContentRangeEnd);
    EXPECT_EQ(0u, request.ContentRangeInstanceLength);
    // -1 is read as a date, which fails: the local offset remains.
    EXPECT_NEAR(LocalTimeOffset(), request.Expires, 1e-9);
    EXPECT_EQ("", request.Accept);  // absent headers give empty text, defaults do not survive
    EXPECT_EQ("", request.UserAgent);

    // The first dash separates the two numbers, so the end reads as "-9". Unlike unreadable text,
    // a negative number is an error, and the same goes for the total below.
    request.HeaderLines.SetText("Content-Range: bytes 5--9/100\r\n");
    EXPECT_THROW(request.ParseHeaders(), ERangeError);
    request.HeaderLines.SetText("Content-Range: bytes 5-9/-100\r\n");
    EXPECT_THROW(request.ParseHeaders(), ERangeError);
}

TEST(BkHTTPRequestInfo, FillParamList) {
    struct Case {
        std::string text;
        V items;
    } cases[] = {
        {"x=1&&y=a+b%21", {"x=1", "", "y=a b!"}},
        {"", {}},
        {"a=1&b", {"a=1", "b"}},
        {"&a", {"", "a"}},
        {"a&", {"a"}},
        {"q=%41%zz+%2B", {"q=A +"}},
        {"a=1&b&c=3", {"a=1", "b", "c=3"}},
    };
    TBkHTTPRequestInfo request;
    for (const auto& c : cases) {
        // A stale entry that must be gone afterwards, even for empty text, shows that
        // FillParamList empties the list first.
        request.ParamList.Add("left over");
        // Text is split at "&" and then decoded: "y=a+b%21" becomes "y=a b!". Empty pieces at the
        // front or in the middle are kept as empty items, but a trailing "&" adds none. In
        // "q=%41%zz+%2B" the bad escape vanishes and %2B stays a plus, so plus signs must not be
        // turned into spaces after the escapes are decoded.
        request.FillParamList(c.text);
        EXPECT_EQ(c.items, Lines(request.ParamList)) << c.text;
    }
}

TEST(BkHTTPRequestInfo, BuildsItsOwnHeaderLines) {
    TBkHTTPRequestInfo request;
    request.Host = "h";
    // Given without a unit; BuildHeaders writes it as "bytes=0-9".
    request.Range = "0-9";
    request.Username = "user";
    request.Password = "pass";
    // Asks BuildHeaders for an Authorization line, which carries "user:pass" in Base64.
    request.BasicAuthentication = true;
    request.ProxyConnection = "keep-alive";
    request.BuildHeaders();
    EXPECT_EQ((V{"Proxy-Connection: keep-alive", "Host: h", "Accept: text/html, */*",
                 "User-Agent: Mozilla/3.0 (compatible; Blinket Library)", "Range: bytes=0-9",
                 "Authorization: Basic dXNlcjpwYXNz"}),
              Lines(request.HeaderLines));
    // BuildHeaders has created the helper from the credentials. This is an ASSERT because the next
    // statement dereferences the pointer.
    ASSERT_NE(nullptr, request.AuthenticationHelper);
    // Later builds use the helper's credentials.
    request.AuthenticationHelper->Password = "other";
    request.BuildHeaders();
    // This decodes to "user:other": the record's own Password still holds "pass" but no longer
    // counts once the helper exists.
    EXPECT_EQ("Basic dXNlcjpvdGhlcg==", request.HeaderLines.HeaderValue("Authorization"));
}
