// TBkHTTPResponseInfo: the answer to one request, filled by the application's
// handler and written to the connection by the request loop. Lives for one
// request on one worker thread; no locks.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "Lib/Protocols/BkCookie.h"
#include "Lib/Protocols/BkHTTPHeaderInfo.h"
#include "platform/rtl/MaybeOwned.h"
#include "platform/rtl/Stream.h"

namespace blinket {

class TBkContext;
class TBkHTTPSession;
class TBkTCPConnection;

class TBkIOHandler;
class TBkMIMETable;

// The MIME table ServeFile looks types up in for a record without a table of
// its own: one per process, built on first use from the built-in pairs and the
// OS's types. Any thread (the table locks).
TBkMIMETable& BkServeFileMIMETable();

class TBkHTTPResponseInfo : public TBkResponseHeaderInfo {
public:
    // Neither pointer is owned; both may be null for a record that is only built.
    TBkHTTPResponseInfo(TBkTCPConnection* connection, TBkMIMETable* mimeTable);
    ~TBkHTTPResponseInfo() override;

    // The entity lines, then Server, Content-Type, Location, Content-Length and
    // Last-Modified set by name; a BasicRealm turns the response into a 401 challenge.
    void BuildHeaders() override;

    int ResponseCode() const { return FResponseCode; }
    // Sets StatusText from the status table; 404 also closes the connection afterwards.
    void SetResponseCode(int code);

    bool CloseAfterResponse() const { return FCloseAfterResponse; }
    // Also sets Connection to "close" or "keep-alive".
    void SetCloseAfterResponse(bool value);

    TStream* BodyStream() const { return FBodyStream.Get(); }
    // Takes stream as the body: owned when handed over as a unique_ptr, else
    // only referred to (its owner keeps it until the response is written). An
    // owned stream held before is released first.
    void SetBodyStream(std::unique_ptr<TStream> stream);
    void SetBodyStream(TStream& stream);
    bool OwnsBodyStream() const { return FBodyStream.Owns(); }
    // Destroys the body stream when owned; the field becomes empty either way.
    void ReleaseBodyStream();

    // Worker thread. Sends the status line, the header lines and one "Set-Cookie"
    // line per cookie, then the blank line, in one write buffer. A length still
    // unknown is taken from BodyText or BodyStream first.
    // EBkHTTPHeaderAlreadyWritten the second time. With withSmallBody, a body
    // (BodyText, else BodyStream) of at most the handler's SendBufferSize bytes
    // goes out in the same send and is released; a larger one is left for
    // WriteContent.
    void WriteHeader(bool withSmallBody = false);
    // Worker thread. The header when not yet written, then BodyText, else the
    // whole BodyStream, else a default page; afterwards the record holds no body.
    void WriteContent();

    // Worker thread. Sends fileName as the whole response: the content type (when
    // none is set) from MIMETable (BkServeFileMIMETable without
    // one), the file's size as the length,
    // the header, then the file on AContext's connection (PeerConnection without
    // a context). Returns the bytes of the file written. EInOutError when the
    // file cannot be opened; ERangeError for a file beyond 2 GiB - 1.
    virtual std::int64_t ServeFile(TBkContext* AContext, const std::string& fileName);

    std::string BasicRealm;
    TBkTCPConnection* PeerConnection;
    TBkServerCookies CookiesToSet;
    std::string BodyText;
    bool HeaderWritten = false;
    std::string StatusText;
    // Where ServeFile looks content types up (the server's table); not owned.
    TBkMIMETable* MIMETable;
    TBkHTTPSession* CurrentSession = nullptr;

private:
    // The I/O handler of PeerConnection; EBkNotConnected when there is none.
    TBkIOHandler& Handler() const;
    bool HasBody() const;
    // Bytes of the body WriteContent would send: BodyText's, else the stream's.
    std::int64_t BodySize() const;
    // BodyText, else the whole BodyStream, else the default page.
    void WriteBody(TBkIOHandler& handler);

    int FResponseCode = 0;
    bool FCloseAfterResponse = false;
    TMaybeOwned<TStream> FBodyStream;
};

}  // namespace blinket
