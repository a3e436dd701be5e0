/*
 * Checks what an HTTP response puts on its connection, byte for byte and send by send. A test
 * prepares a response over a scripted connection that records sends and can be told to fail, calls
 * WriteHeader, WriteContent or both, and compares the record. WriteHeader(true) may take a small
 * body along in the same send; WriteContent writes the header first if that hasn't happened yet,
 * then the body, or a default page if there is none. A body that was sent is released, while one
 * whose send failed stays with the response.
 */
#include <gtest/gtest.h>

#include <functional>

#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "io/BkIOExceptions.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/MemoryStream.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;
using blinket::test::TScriptedConnection;

namespace {

// Ends a header line; a second one in a row closes the header block.
const std::string CRLF = "\r\n";

// A 43-byte transparent 1x1 GIF, like the one the program writes.
const std::string BlankGif(
    "GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff\x21\xf9\x04\x01\x00\x00\x00\x00"
    "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
    43);

// Reports its own destruction through a flag in the test, which shows whether the response
// released or kept the stream it was given.
class TTrackedStream : public TStringStream {
public:
    TTrackedStream(const std::string& text, bool& destroyed) : TStringStream(text), FDestroyed(destroyed) {
        FDestroyed = false;
    }
    ~TTrackedStream() override { FDestroyed = true; }

private:
    bool& FDestroyed;
};

// A body of four bytes that cannot be read (not a memory stream, so it is read).
class TUnreadableStream : public TStream {
public:
    // Fails only when the content is read. Size still answers 4, so the header can announce a
    // length before the error occurs.
    std::int64_t Read(void*, std::int64_t) override { throw EInOutError("unreadable body"); }
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
    std::int64_t Seek(std::int64_t, TSeekOrigin) override { return 0; }
    std::int64_t Size() const override { return 4; }
    void SetSize(std::int64_t) override {}
};

}  // namespace

TEST(ResponseWriting, PlaceholderGifAnswer) {
    TScriptedConnection peer;
    TBkHTTPResponseInfo response(&peer.Connection, nullptr);
    // Puts the "Connection: close" line into the expected header.
    response.SetCloseAfterResponse(true);  // KeepAlive off
    response.Server = "Blinket/1.4";       // the server's software name
    response.ContentType = "image/gif";
    response.SetBodyStream(std::make_unique<TStringStream>(BlankGif));

    response.WriteHeader();
    response.WriteContent();

    const std::string header = "HTTP/1.1 200 OK" + CRLF + "Connection: close" + CRLF + "Content-Type: image/gif" +
                               CRLF + "Content-Length: 43" + CRLF + "Server: Blinket/1.4" + CRLF + CRLF;
    // Without an argument WriteHeader leaves the body to WriteContent, hence two sends.
    ASSERT_EQ(2u, peer.Handler->Sends.size());  // the header block leaves in one piece
    EXPECT_EQ(header, peer.Handler->Sends[0]);
    EXPECT_EQ(BlankGif, peer.Handler->Sends[1]);
    // The response gives up the stream once it has been sent.
    EXPECT_EQ(nullptr, response.BodyStream());
}

TEST(ResponseWriting, HeaderTakesASmallBodyAlongInOneSend) {
    struct Case {
        const char* what;
        std::int32_t bodySize;
        bool asText;
        std::size_t sends;  // header send included
    } cases[] = {
        {"placeholder-sized stream", 43, false, 1},
        {"text", 5, true, 1},
        {"empty stream (zero-byte image)", 0, false, 1},
        {"stream of exactly one send piece", 64, false, 1},
        {"stream one byte over a send piece", 65, false, 3},  // header, then 64 + 1
    };
    for (const auto& c : cases) {
        TScriptedConnection peer;
        // Sets the limit for a joint send. It applies to the body alone: the header with a
        // two-digit length is 85 bytes, and with a body of 64 bytes all 149 still leave together.
        peer.Handler->SendBufferSize = 64;
        TBkHTTPResponseInfo response(&peer.Connection, nullptr);
        const std::string body(static_cast<std::size_t>(c.bodySize), 'x');
        if (c.asText)
            response.BodyText = body;
        else
            response.SetBodyStream(std::make_unique<TStringStream>(body));
        // The argument allows the body to go with the header; whether it did shows in the body
        // being gone afterwards.
        response.WriteHeader(true);
        const bool joined = c.sends == 1;
        // Text and stream must both be gone after a joint send, and the body must still be there
        // otherwise. An empty stream counts as sent and is released too.
        EXPECT_EQ(joined, response.BodyText.empty() && response.BodyStream() == nullptr) << c.what;
        // Called only while the body is still there: with none left, WriteContent would append the
        // default page.
        if (!joined) response.WriteContent();  // what the request loop does next
        const std::string header = "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: " +
                                   std::to_string(c.bodySize) + "\r\nServer: Blinket/1.4\r\n\r\n";
        EXPECT_EQ(header + body, peer.Handler->AllSent()) << c.what;
        EXPECT_EQ(c.sends, peer.Handler->Sends.size()) << c.what;
        // When the body is too large, the first send must hold the header alone, with no part of
        // the body.
        if (!joined) {
            EXPECT_EQ(header, peer.Handler->Sends[0]) << c.what;
        }
    }

    // Without a body the header goes alone; a failed joint send keeps the body.
    TScriptedConnection bare;
    TBkHTTPResponseInfo headOnly(&bare.Connection, nullptr);
    headOnly.WriteHeader(true);
    // A missing body is no error for the joint send, and no default page is added here.
    EXPECT_EQ(1u, bare.Handler->Sends.size());

    TScriptedConnection failing;
    // Zero sends are let through, so the first one, header and body together, already fails.
    failing.Handler->SendsBeforeFailure = 0;
    TBkHTTPResponseInfo response(&failing.Connection, nullptr);
    bool destroyed = false;
    response.SetBodyStream(std::make_unique<TTrackedStream>("body", destroyed));
    EXPECT_THROW(response.WriteHeader(true), EBkClosedSocket);
    // Nothing was delivered, so the response still owns the body and has not destroyed it.
    EXPECT_NE(nullptr, response.BodyStream());
    EXPECT_FALSE(destroyed);
    EXPECT_EQ(nullptr, failing.Handler->Outbound());
}

// Runs a table of responses, each on its own connection, against the complete expected output. The
// order of the header lines is therefore part of the expectation.
TEST(ResponseWriting, BytesOnTheWire) {
    struct Case {
        const char* what;
        std::function<void(TBkHTTPResponseInfo&)> set;
        // True calls WriteContent, which brings the header along; false calls WriteHeader alone,
        // so that no default page follows.
        bool writeContent;
        std::string bytes;
    } cases[] = {
        {"left as created, header only (as the loop sends it)",
         [](TBkHTTPResponseInfo& r) { r.SetCloseAfterResponse(true); }, false,
         "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n\r\n"},
        {"content without a body: the default page",
         [](TBkHTTPResponseInfo&) {}, true,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n\r\n"
         "<HTML><BODY><B>200 OK</B></BODY></HTML>\r\n"},
        {"unknown code",
         [](TBkHTTPResponseInfo& r) { r.SetResponseCode(999); }, false,
         "HTTP/1.1 999 Unknown Response Code\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n\r\n"},
        {"404 closes even a keep-alive connection",
         [](TBkHTTPResponseInfo& r) {
             // Asks for keep-alive first, so the "Connection: close" in the expected bytes can
             // only come from the 404 code.
             r.SetCloseAfterResponse(false);
             r.SetResponseCode(404);
         },
         false, "HTTP/1.1 404 Not Found\r\nConnection: close\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n\r\n"},
        {"text body counted",
         [](TBkHTTPResponseInfo& r) { r.BodyText = "hello"; }, true,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 5\r\nServer: Blinket/1.4\r\n\r\nhello"},
        {"length set by the application wins",
         [](TBkHTTPResponseInfo& r) {
             r.BodyText = "hello";
             // The body has 5 bytes, yet 10 is announced: a length set by hand goes out unchanged
             // and isn't compared with the body.
             r.SetContentLength(10);
         },
         true, "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\nServer: Blinket/1.4\r\n\r\nhello"},
        {"stream sent whole whatever its position",
         [](TBkHTTPResponseInfo& r) {
             auto stream = std::make_unique<TStringStream>("0123456789");
             // Leaves 3 of the 10 bytes ahead of the position; all 10 must still be counted and
             // sent.
             stream->SetPosition(7);
             r.SetBodyStream(std::move(stream));
         },
         true,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 10\r\nServer: Blinket/1.4\r\n\r\n0123456789"},
        {"two cookies before the blank line",
         [](TBkHTTPResponseInfo& r) {
             // The collection keeps the cookie and hands out a pointer for filling it in. Cookies
             // are written in the order they were added, after the other header lines.
             TBkServerCookie* a = r.CookiesToSet.AddServerCookie();
             a->NameText = "a";
             a->ValueText = "1";
             a->Path = "/";
             TBkServerCookie* b = r.CookiesToSet.AddServerCookie();
             b->NameText = "b";
             b->ValueText = "2";
             b->Domain = "d.org";
         },
         false,
         "HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n"
         "Set-Cookie: a=1; path=/\r\nSet-Cookie: b=2; domain=d.org\r\n\r\n"},
        {"401 challenge: its page is sent without a length",
         [](TBkHTTPResponseInfo& r) { r.BasicRealm = "r"; }, true,
         "HTTP/1.1 401 Unauthorized\r\nContent-Type: text/html\r\nServer: Blinket/1.4\r\n"
         "WWW-Authenticate: Basic realm=\"r\"\r\n\r\n<HTML><BODY><B>401 Unauthorized</B></BODY></HTML>"},
    };
    for (const auto& c : cases) {
        TScriptedConnection peer;
        TBkHTTPResponseInfo response(&peer.Connection, nullptr);
        c.set(response);
        if (c.writeContent)
            response.WriteContent();
        else
            response.WriteHeader();
        EXPECT_EQ(c.bytes, peer.Handler->AllSent()) << c.what;
        // Set on both paths, as WriteContent writes the header itself.
        EXPECT_TRUE(response.HeaderWritten) << c.what;
    }
}

TEST(ResponseWriting, TextWinsOverStreamAndBothAreReleased) {
    TScriptedConnection peer;
    TBkHTTPResponseInfo response(&peer.Connection, nullptr);
    bool destroyed = false;
    // 20 bytes against 4 in the text, so the Content-Length of 4 shows that the length comes from
    // the text too.
    response.SetBodyStream(std::make_unique<TTrackedStream>("a longer stream body", destroyed));
    response.BodyText = "text";
    response.WriteContent();
    EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\nServer: Blinket/1.4\r\n\r\ntext",
              peer.Handler->AllSent());
    // The stream was never sent, but it is released along with the text.
    EXPECT_TRUE(destroyed);
    EXPECT_EQ("", response.BodyText);

    // The record holds no body any more: a second call sends the default page.
    peer.Handler->Sends.clear();
    response.WriteContent();
    // No header this time: it has been written already, and WriteContent doesn't repeat it.
    EXPECT_EQ("<HTML><BODY><B>200 OK</B></BODY></HTML>\r\n", peer.Handler->AllSent());
    // A direct second call is refused with an exception, where WriteContent just skips the header.
    EXPECT_THROW(response.WriteHeader(), EBkHTTPHeaderAlreadyWritten);
}

TEST(ResponseWriting, FailuresPassOn) {
    {
        // A body that fails while it is collected with the head: what was
        // collected is still sent, then the error.
        TScriptedConnection peer;
        TBkHTTPResponseInfo response(&peer.Connection, nullptr);
        response.SetBodyStream(std::make_unique<TUnreadableStream>());
        EXPECT_THROW(response.WriteHeader(true), EInOutError);
        // The header announces 4 bytes although none follow, since the length was known before
        // reading failed.
        EXPECT_EQ("HTTP/1.1 200 OK\r\nContent-Type: text/html\r\nContent-Length: 4\r\nServer: Blinket/1.4\r\n\r\n",
                  peer.Handler->AllSent());
        EXPECT_EQ(nullptr, peer.Handler->Outbound());  // the write buffer was closed
    }
    {
        // A failing send of the head: passed on, the write buffer closed.
        TScriptedConnection peer;
        // No send is let through, so the header itself fails and nothing is recorded.
        peer.Handler->SendsBeforeFailure = 0;
        TBkHTTPResponseInfo response(&peer.Connection, nullptr);
        EXPECT_THROW(response.WriteHeader(), EBkClosedSocket);
        EXPECT_EQ("", peer.Handler->AllSent());
        EXPECT_EQ(nullptr, peer.Handler->Outbound());
    }
    {
        // A failing body: passed on, and the body stays with the record.
        TScriptedConnection peer;
        // The header uses up the one send let through, and the send of the body throws.
        peer.Handler->SendsBeforeFailure = 1;
        TBkHTTPResponseInfo response(&peer.Connection, nullptr);
        bool destroyed = false;
        response.SetBodyStream(std::make_unique<TTrackedStream>("body", destroyed));
        EXPECT_THROW(response.WriteContent(), EBkClosedSocket);
        EXPECT_NE(nullptr, response.BodyStream());
        EXPECT_FALSE(destroyed);
    }
    {
        // Without a connection a response can be created; the error comes with the first write.
        TBkHTTPResponseInfo unconnected(nullptr, nullptr);
        EXPECT_THROW(unconnected.WriteHeader(), EBkNotConnected);
    }
}
