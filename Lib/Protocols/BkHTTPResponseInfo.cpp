/*
 * Assembles one HTTP response and sends it through the connection's I/O handler. The setters keep
 * dependent fields in step, so code, StatusText and Connection should be changed through them.
 * WriteHeader settles an unknown length from the body, has BuildHeaders turn the fields into
 * lines, then sends the head, with a small body if asked. WriteContent sends the header if still
 * due and then the body, while ServeFile sends a file from disk instead. HeaderWritten is the
 * state that keeps a second head from going out.
 */
#include "Lib/Protocols/BkHTTPResponseInfo.h"

#include <cstdint>
#include <limits>

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPResourceStrings.h"
#include "Lib/Protocols/BkMIMETable.h"
#include "io/BkIOExceptions.h"
#include "io/BkIOHandler.h"
#include "io/BkTCPConnection.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/ScopeEnd.h"
#include "server/BkContext.h"

namespace blinket {

TBkHTTPResponseInfo::TBkHTTPResponseInfo(TBkTCPConnection* connection, TBkMIMETable* mimeTable)
    : PeerConnection(connection), MIMETable(mimeTable) {
    // -1 stands for "not known yet": WriteHeader replaces it with the body's size, and
    // BuildHeaders adds no Content-Length line for it.
    SetContentLength(-1);
    // With folding off, SetHeaderValue stores each header as one line, however long, instead of
    // wrapping it at FoldWidth.
    HeaderLines.FoldOnWrite = false;
    Server = RSHTTPDefaultServerSoftware;
    ContentType = "text/html";
    SetResponseCode(200);
}

TBkHTTPResponseInfo::~TBkHTTPResponseInfo() { ReleaseBodyStream(); }

void TBkHTTPResponseInfo::SetResponseCode(int code) {
    FResponseCode = code;
    StatusText = BkHTTPStatusText(code);
    // This only ever switches closing on. Going from 404 back to 200 leaves the flag set; to keep
    // the connection open, call SetCloseAfterResponse(false) after the code is set.
    if (code == 404) SetCloseAfterResponse(true);
}

void TBkHTTPResponseInfo::SetCloseAfterResponse(bool value) {
    FCloseAfterResponse = value;
    Connection = value ? "close" : "keep-alive";
}

void TBkHTTPResponseInfo::SetBodyStream(std::unique_ptr<TStream> stream) { FBodyStream.Own(std::move(stream)); }

void TBkHTTPResponseInfo::SetBodyStream(TStream& stream) { FBodyStream.Refer(&stream); }

void TBkHTTPResponseInfo::ReleaseBodyStream() { FBodyStream.Refer(nullptr); }

void TBkHTTPResponseInfo::BuildHeaders() {
    TBkResponseHeaderInfo::BuildHeaders();
    // Without custom lines the list holds only the entity's lines, which
    // already say Content-Type and Content-Length with these very values.
    const bool entityOnly = CustomHeaders.Count() == 0;
    if (!Server.empty()) SetBuiltHeader("Server", Server);
    if (!ContentType.empty() && !entityOnly) HeaderLines.SetHeaderValue("Content-Type", ContentType);
    if (!Location.empty()) SetBuiltHeader("Location", Location);
    // A length of 0 is a real value and gets its line; only a negative one is left out.
    if (ContentLength() >= 0 && !entityOnly)
        HeaderLines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
    if (LastModified > 0) SetBuiltHeader("Last-Modified", FormatHTTPDate(LastModified));
    // The code is set before the page is composed because both ResponseCode() and StatusText go
    // into it. The page replaces any BodyText, and WriteBody prefers it to a body stream.
    if (!BasicRealm.empty()) {
        SetResponseCode(401);
        SetBuiltHeader("WWW-Authenticate", "Basic realm=\"" + BasicRealm + "\"");
        BodyText = "<HTML><BODY><B>" + std::to_string(ResponseCode()) + " " + StatusText + "</B></BODY></HTML>";
    }
}

// The language makes simultaneous first calls wait for a single construction of the static table.
TBkMIMETable& BkServeFileMIMETable() {
    static TBkMIMETable table;
    return table;
}

TBkIOHandler& TBkHTTPResponseInfo::Handler() const {
    // Checked before the next line dereferences the pointer, so a record built without a
    // connection raises EBkNotConnected here.
    EBkNotConnected::RaiseIfNotAssigned(PeerConnection, RSNotConnectedRequire);
    PeerConnection->RequireIOHandler();
    return *PeerConnection->IOHandler();
}

void TBkHTTPResponseInfo::WriteHeader(bool withSmallBody) {
    EBkHTTPHeaderAlreadyWritten::RaiseIf(HeaderWritten, RSHTTPHeaderAlreadyWritten);
    // Set before anything is built or sent: if either fails, another call raises rather than
    // putting a second head on the connection.
    HeaderWritten = true;
    // A length set beforehand is kept, as ServeFile needs, since its file is neither BodyText nor
    // a stream.
    if (ContentLength() == -1) {
        if (!BodyText.empty())
            SetContentLength(CheckedCast<std::int32_t>(BodyText.size()));
        else if (FBodyStream.Get() != nullptr)
            SetContentLength(CheckedCast<std::int32_t>(FBodyStream.Get()->Size()));
    }
    // May turn the response into a 401 challenge; the length is not recomputed.
    BuildHeaders();

    TBkIOHandler& handler = Handler();
    // A small body rides in the header's send: one segment instead of two, and
    // no small second segment for the peer's delayed acknowledgement to hold up.
    const bool joinBody = withSmallBody && HasBody() && BodySize() <= handler.SendBufferSize;
    {
        handler.OpenWriteBuffer();
        // Sends what was collected, also after a failure (which stays the one reported).
        const TScopeEnd send([&handler] { handler.CloseWriteBuffer(); });
        // The head is put together first and collected in one piece.
        std::string head;
        head.reserve(256);
        head.append("HTTP/1.1 ").append(std::to_string(ResponseCode())).append(" ").append(StatusText).append(BkCRLF);
        for (int i = 0; i < HeaderLines.Count(); ++i) head.append(HeaderLines[i]).append(BkCRLF);
        // Cookies bypass HeaderLines because each needs its own Set-Cookie line, whereas setting a
        // header by name replaces the earlier one.
        for (int i = 0; i < CookiesToSet.Count(); ++i)
            head.append("Set-Cookie: ").append(CookiesToSet.Items(i)->SetCookieText()).append(BkCRLF);
        head.append(BkCRLF);
        handler.WriteText(head);
        if (joinBody) WriteBody(handler);
    }
    // The block has ended, so the write buffer is closed before the body is dropped. A later
    // WriteContent would find no body and write the default page.
    if (joinBody) {
        BodyText.clear();
        ReleaseBodyStream();
    }
}

bool TBkHTTPResponseInfo::HasBody() const { return !BodyText.empty() || FBodyStream.Get() != nullptr; }

// WriteHeader compares this with SendBufferSize: if that is 1000, a body of 1000 bytes joins the
// header and one of 1001 does not.
std::int64_t TBkHTTPResponseInfo::BodySize() const {
    return !BodyText.empty() ? static_cast<std::int64_t>(BodyText.size())
                             : FBodyStream.Get() != nullptr ? FBodyStream.Get()->Size() : 0;
}

// BodyText wins over the stream here, in BodySize and in WriteHeader's length. The three must keep
// the same precedence, or the announced length would not fit the bytes sent.
void TBkHTTPResponseInfo::WriteBody(TBkIOHandler& handler) {
    if (!BodyText.empty()) {
        handler.WriteText(BodyText);
    } else if (FBodyStream.Get() != nullptr) {
        handler.WriteStream(*FBodyStream.Get(), 0);  // 0: the whole stream, from its start
    } else {
        handler.WriteTextLine("<HTML><BODY><B>" + std::to_string(ResponseCode()) + " " + StatusText +
                              "</B></BODY></HTML>");
    }
}

void TBkHTTPResponseInfo::WriteContent() {
    if (!HeaderWritten) WriteHeader();
    WriteBody(Handler());
    BodyText.clear();
    ReleaseBodyStream();
}

std::int64_t TBkHTTPResponseInfo::ServeFile(TBkContext* AContext, const std::string& fileName) {
    // The constructor fills in a type, so the table is asked only after ContentType has been
    // emptied.
    if (ContentType.empty()) {
        TBkMIMETable& types = MIMETable != nullptr ? *MIMETable : BkServeFileMIMETable();
        ContentType = types.GetFileMIMEType(fileName);
    }
    std::int64_t size = 0;
    {
        // Opened only to read the size and closed again at the end of the block. A file that
        // cannot be opened throws here, before any header is sent.
        TFileStream file(fileName, TFileMode::OpenRead);
        size = file.Size();
    }
    // 2147483647 bytes still pass and 2147483648 throw, which keeps the cast below within range.
    if (size > std::numeric_limits<std::int32_t>::max())
        throw ERangeError("File \"" + fileName + "\" is too large to serve (" + std::to_string(size) + " bytes)");
    SetContentLength(static_cast<std::int32_t>(size));
    WriteHeader();
    // The header went to PeerConnection, the file goes to the context's connection, so both must
    // be the same one.
    TBkTCPConnection* connection = AContext != nullptr ? AContext->ClientConnection() : PeerConnection;
    EBkNotConnected::RaiseIfNotAssigned(connection, RSNotConnectedRequire);
    connection->RequireIOHandler();
    return connection->IOHandler()->WriteFileContents(fileName);
}

}  // namespace blinket
