#include "Lib/Protocols/BkHTTPResponseInfo.h"

#include "Lib/Protocols/BkHTTPDate.h"
#include "Lib/Protocols/BkHTTPResourceStrings.h"

namespace blinket {

TBkHTTPResponseInfo::TBkHTTPResponseInfo(TBkTCPConnection* connection, TBkCustomHTTPServer* server)
    : PeerConnection(connection), OwnerServer(server) {
    OwnsBodyStream = true;
    SetContentLength(-1);
    HeaderLines.FoldOnWrite = false;
    Server = RSHTTPDefaultServerSoftware;
    ContentType = "text/html";
    SetResponseCode(200);
}

TBkHTTPResponseInfo::~TBkHTTPResponseInfo() { ReleaseBodyStream(); }

void TBkHTTPResponseInfo::SetResponseCode(int code) {
    FResponseCode = code;
    StatusText = BkHTTPStatusText(code);
    if (code == 404) SetCloseAfterResponse(true);
}

void TBkHTTPResponseInfo::SetCloseAfterResponse(bool value) {
    FCloseAfterResponse = value;
    Connection = value ? "close" : "keep-alive";
}

void TBkHTTPResponseInfo::SetBodyStream(TStream* stream) {
    if (stream == FBodyStream) return;
    ReleaseBodyStream();
    FBodyStream = stream;
}

void TBkHTTPResponseInfo::ReleaseBodyStream() {
    if (OwnsBodyStream) delete FBodyStream;
    FBodyStream = nullptr;
}

void TBkHTTPResponseInfo::BuildHeaders() {
    TBkResponseHeaderInfo::BuildHeaders();
    if (!Server.empty()) HeaderLines.SetHeaderValue("Server", Server);
    if (!ContentType.empty()) HeaderLines.SetHeaderValue("Content-Type", ContentType);
    if (!Location.empty()) HeaderLines.SetHeaderValue("Location", Location);
    if (ContentLength() >= 0) HeaderLines.SetHeaderValue("Content-Length", std::to_string(ContentLength()));
    if (LastModified > 0) HeaderLines.SetHeaderValue("Last-Modified", FormatHTTPDate(LastModified));
    if (!BasicRealm.empty()) {
        SetResponseCode(401);
        HeaderLines.SetHeaderValue("WWW-Authenticate", "Basic realm=\"" + BasicRealm + "\"");
        BodyText = "<HTML><BODY><B>" + std::to_string(ResponseCode()) + " " + StatusText + "</B></BODY></HTML>";
    }
}

}  // namespace blinket
