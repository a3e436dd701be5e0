#include "Lib/Protocols/BkCustomHTTPServer.h"

#include <cerrno>
#include <exception>
#include <limits>

#include "Lib/Protocols/BkHTTPException.h"
#include "Lib/Protocols/BkHTTPRequestParser.h"
#include "Lib/Protocols/BkHTTPResourceStrings.h"
#include "Lib/Protocols/BkHTTPSession.h"
#include "Lib/Protocols/BkMIMETable.h"
#include "Lib/System/BkGlobal.h"
#include "io/BkIOExceptions.h"
#include "io/BkIOHandler.h"
#include "io/BkIOHandlerSocket.h"
#include "io/BkIOHandlerTLS.h"
#include "io/BkTCPConnection.h"
#include "platform/rtl/MemoryStream.h"
#include "server/BkContext.h"
#include "server/BkServerIOHandler.h"

namespace blinket {

namespace {

const char* const SessionCookieName = "BKHTTPSESSIONID";

// The message of the exception being handled, for the 500 answer.
std::string CurrentExceptionMessage() {
    // Rethrows the exception in flight to find its type, so this may be called only inside a catch
    // block; elsewhere the bare throw ends the program.
    try {
        throw;
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "Unknown error";
    }
}

// The request of a bad CONNECT target.
constexpr const char* kBadTargetBody = "<HTML><BODY><B>400 Bad Request</B></BODY></HTML>";

// Leaves pass-through on a TLS handler: reads the ClientHello and refuses or
// completes the handshake (EBkTLSHandshakeEnded when it is not to be served).
void StartTLS(TBkTCPConnection& connection) {
    if (auto* tls = connection.IOHandler() != nullptr ? connection.IOHandler()->AsTLSHandler() : nullptr)
        tls->SetPassThrough(false);
}

}  // namespace

void TBkCustomHTTPServer::NotifyConnect(TBkContext* AContext) {
    TBkTCPConnection* connection = AContext != nullptr ? AContext->ClientConnection() : nullptr;
    if (connection != nullptr) StartTLS(*connection);
    TBkCustomTCPServer::NotifyConnect(AContext);
}

void TBkCustomHTTPServer::SetTunnelIOHandler(TBkServerIOHandler* value) {
    if (value == FTunnelIOHandler) return;
    if (FTunnelIOHandler != nullptr) RemoveFreeNotification(FTunnelIOHandler);
    FTunnelIOHandler = value;
    if (value != nullptr) FreeNotification(value);
}

void TBkCustomHTTPServer::Notification(TComponent* component, TOperation operation) {
    TBkCustomTCPServer::Notification(component, operation);
    if (operation == TOperation::opRemove && component != nullptr && component == FTunnelIOHandler)
        FTunnelIOHandler = nullptr;
}

TBkCustomHTTPServer::TBkCustomHTTPServer(TComponent* owner) : TBkCustomTCPServer(owner) {
    // A virtual call made in the base's constructor would not reach this class's InitDefaults, so
    // it is called here.
    InitDefaults();
}

TBkCustomHTTPServer::~TBkCustomHTTPServer() {
    try {
        SetActive(false);
    } catch (...) {
        // An OnSessionEnd handler raised while the sessions ended; a destructor
        // cannot report it. The workers use this server's members, so the TCP
        // side still goes off here rather than in the base's destructor.
        try {
            TBkCustomTCPServer::SetActive(false);
        } catch (...) {
            // As above: nothing can carry it out; the stop has waited for every worker.
        }
    }
}

void TBkCustomHTTPServer::InitDefaults() {
    FSessionState = false;
    SetDefaultPort(80);
    ParseParams = true;
    FSessionList = std::make_unique<TBkHTTPDefaultSessionList>(nullptr);
    FMIMETable = std::make_unique<TBkMIMETable>();
    SessionTimeOut = 0;
    AutoStartSession = false;
    KeepAlive = false;
    MaximumHeaderLineCount = 1024;
    HeadTimeout = 30000;
    BodyTimeout = 30000;
    BodyProgressBytes = 1024;
    MaximumHeaderBytes = 1 << 20;
    MaximumBodyKept = 64 * 1024;
}

void TBkCustomHTTPServer::SetSessionState(bool value) {
    // Workers read FSessionState without a lock, so it must not change while they run. During
    // design or loading the check is skipped and the value simply stored.
    EBkHTTPCannotSwitchSessionStateWhenActive::RaiseIf(
        !Designing() && !Loading() && Active(), RSHTTPCannotSwitchSessionStateWhenActive);
    FSessionState = value;
}

void TBkCustomHTTPServer::SetActive(bool value) {
    // Sessions start or stop only on a real change at run time; setting the same value again just
    // passes through to the TCP server.
    if (!Designing() && !Loading() && value != Active()) {
        if (value) {
            // Every connection first waits for a head: the accepted sockets
            // come with that wait, so their first receive sets nothing.
            ClientReceiveTimeout = HeadTimeout;
            // Must precede the TCP start below: the first worker may look up a session at once.
            StartSessions();
        } else {
            StopSessions();
        }
    }
    TBkCustomTCPServer::SetActive(value);
}

void TBkCustomHTTPServer::StartSessions() {
    // A timeout of 0 clears FSessionState for good: a later start with a timeout has sessions only
    // after SetSessionState(true).
    if (SessionTimeOut != 0)
        FSessionList->SessionTimeout = SessionTimeOut;
    else
        FSessionState = false;
    // The list gets copies of the handlers, so assigning the server's events later has no effect
    // until the next start.
    FSessionList->OnSessionStart = OnSessionStart;
    FSessionList->OnSessionEnd = OnSessionEnd;
    if (FSessionState) FSessionCleanerThread = TBkHTTPSessionCleanerThread::Create(FSessionList.get());
}

void TBkCustomHTTPServer::StopSessions() {
    // The cleaner works on the list through a plain pointer, so it must have ended before the
    // sessions are ended. It gets normal priority first because this thread blocks until it is
    // done.
    if (FSessionCleanerThread) {
        FSessionCleanerThread->SetPriority(TThreadPriority::tpNormal);
        FSessionCleanerThread->TerminateAndWaitFor();
        FSessionCleanerThread.reset();
    }
    FSessionList->EndAllSessions();
}

bool TBkCustomHTTPServer::ExecuteConnection(TBkContext* AContext) {
    TBkTCPConnection* connection = AContext ? AContext->ClientConnection() : nullptr;
    if (connection == nullptr) return false;
    try {
        bool close;
        do {
            close = ServeRequest(AContext, *connection);
        } while (!close);
    } catch (const EBkClosedSocket&) {
        // The socket went away under us (the server is stopping): tell the peer
        // as far as possible and end quietly.
        connection->Disconnect(true);
    } catch (const EBkSocketError& e) {
        // A connection reset by the client is an ordinary end: it falls through to the Disconnect
        // below. Other socket errors are passed on after closing.
        if (e.ErrorNumber != ECONNRESET) {
            connection->Disconnect(false);
            throw;
        }
    } catch (...) {
        connection->Disconnect(false);
        throw;
    }
    connection->Disconnect(false);
    return false;
}

bool TBkCustomHTTPServer::ServeRequest(TBkContext* AContext, TBkTCPConnection& connection) {
    TBkHTTPRequestInfo request;
    const std::string target = ReadRequest(AContext, connection, request);
    // Inside a tunnel (or on a TLS listener) a CONNECT is only another method.
    if (FTunnelIOHandler != nullptr && !request.Secure && request.Command == "CONNECT")
        return OpenTunnel(connection, target);

    TBkHTTPResponseInfo response(&connection, FMIMETable.get());
    response.SetCloseAfterResponse(!(KeepAlive && SameText(request.Connection, "Keep-alive")));
    const bool continueProcessing = LookUpSession(AContext, request, response);
    if (!Trim(ServerSoftware).empty()) response.Server = ServerSoftware;

    if (continueProcessing) {
        try {
            switch (request.CommandKind) {
                case TBkHTTPCommandKind::hcHEAD:
                case TBkHTTPCommandKind::hcGET:
                case TBkHTTPCommandKind::hcPOST:
                    HandleGetCommand(AContext, &request, &response);
                    break;
                default:
                    HandleOtherCommand(AContext, &request, &response);
            }
        } catch (const EBkSocketError&) {
            throw;
        } catch (...) {
            response.SetResponseCode(500);
            response.BodyText = CurrentExceptionMessage();
        }
    }
    if (!response.HeaderWritten) response.WriteHeader(true);
    if (!response.BodyText.empty() || response.BodyStream() != nullptr) response.WriteContent();
    return response.CloseAfterResponse();
}

bool TBkCustomHTTPServer::OpenTunnel(TBkTCPConnection& connection, const std::string& target) {
    std::string host;
    std::int32_t port = 0;
    if (!ParseConnectTarget(target, host, port)) {
        TBkHTTPResponseInfo response(&connection, FMIMETable.get());
        response.SetResponseCode(400);
        response.SetCloseAfterResponse(true);
        if (!Trim(ServerSoftware).empty()) response.Server = ServerSoftware;
        response.BodyText = kBadTargetBody;
        response.WriteHeader(true);
        return true;
    }
    std::unique_ptr<TBkIOHandler> tunnel = FTunnelIOHandler->CreatePeerIOHandler();
    EBkException::RaiseIf(tunnel == nullptr || tunnel->AsSocketHandler() == nullptr,
                          "The tunnel I/O handler makes no socket handler.");
    // The target names the site when the ClientHello names none.
    tunnel->SetHost(host);
    tunnel->SetPort(port);
    connection.IOHandler()->WriteText("HTTP/1.1 200 Connection established\r\n\r\n");
    connection.HandOver(std::move(tunnel));
    StartTLS(connection);
    return false;
}

std::string TBkCustomHTTPServer::ReadRequest(TBkContext* AContext, TBkTCPConnection& connection,
                                             TBkHTTPRequestInfo& request) {
    TBkIOHandler& handler = *connection.IOHandler();
    // A client that sends nothing, or its head bit by bit, holds a worker and
    // a descriptor only this long.
    handler.SetReadDeadline(HeadTimeout);
    const std::string target = ParseRequestLine(handler.ReadLine(), request);
    TBkIOHandlerSocket* socketHandler = connection.SocketIOHandler();
    if (socketHandler != nullptr && socketHandler->Binding() != nullptr)
        request.ClientAddress = socketHandler->Binding()->PeerIP;
    request.Secure = handler.AsTLSHandler() != nullptr;

    request.HeaderLines.Clear();
    handler.CaptureLineLimit = MaximumHeaderLineCount;
    handler.CaptureByteLimit = MaximumHeaderBytes;
    handler.CaptureLines(&request.HeaderLines, "", true);
    request.ParseHeaders();

    ReadBody(AContext, handler, request);
    handler.SetReadDeadline(0);
    ParseRequestTarget(target, request, ParseParams);
    return target;
}

void TBkCustomHTTPServer::ReadBody(TBkContext* AContext, TBkIOHandler& handler, TBkHTTPRequestInfo& request) {
    request.PostBody.reset();
    TStream* supplied = nullptr;
    QueryPostStream(AContext, supplied);
    if (supplied != nullptr) request.PostBody.reset(supplied);
    const bool hasBody = request.ContentLength() > 0 ||
                         (request.CommandKind == TBkHTTPCommandKind::hcPOST && !request.ContentLengthKnown());
    if (supplied == nullptr && !hasBody) {
        // Nothing to read and no stream of the application's: the text is empty.
        request.FormText.clear();
        return;
    }
    std::unique_ptr<TStream> temporary;
    TStream* body = supplied;
    if (supplied == nullptr) {
        temporary = std::make_unique<TStringStream>();
        body = temporary.get();
    }
    // Kept up to the cap, the rest read and dropped: a body of any length
    // costs no more memory than the cap.
    const std::int32_t keep = MaximumBodyKept > 0 ? MaximumBodyKept : std::numeric_limits<std::int32_t>::max();
    // A client that announces a body and stalls, or trickles it, holds a
    // worker and a descriptor only as long as each step may take.
    handler.SetReadDeadline(BodyTimeout);
    const std::int32_t step = BodyTimeout > 0 ? BodyProgressBytes : 0;
    if (request.ContentLength() > 0)
        handler.ReadIntoStreamKeeping(*body, request.ContentLength(), keep, step);
    else if (hasBody)
        handler.ReadIntoStreamKeeping(*body, -1, keep, step);
    body->SetPosition(0);
    request.FormText = body->ReadRestAsString();
}

bool TBkCustomHTTPServer::LookUpSession(TBkContext* AContext, TBkHTTPRequestInfo& request,
                                        TBkHTTPResponseInfo& response) {
    bool continueProcessing = true;
    TBkHTTPSession* session = nullptr;
    if (FSessionState) {
        // A client may send several cookies of this name. They are tried in order until one
        // matches a session, and each failure is reported. Once a handler has cleared
        // continueProcessing, a later match does not set it again.
        for (int i = request.ReceivedCookies.IndexOfCookie(0, SessionCookieName); i >= 0 && session == nullptr;
             i = request.ReceivedCookies.IndexOfCookie(i + 1, SessionCookieName)) {
            const std::string id = request.ReceivedCookies.Items(i)->ValueText;
            session = FSessionList->FindSession(id, request.ClientAddress);
            if (session == nullptr) ReportInvalidSession(AContext, &request, &response, continueProcessing, id);
        }
        if (AutoStartSession && continueProcessing && session == nullptr) {
            // The application may supply its own session object, which the list then adopts; if it
            // gives none, the list starts one for the client's address.
            QuerySessionObject(AContext, session);
            if (session != nullptr)
                FSessionList->AdoptSession(session);
            else
                session = FSessionList->StartNewSession(request.ClientAddress);
            TBkServerCookie* cookie = response.CookiesToSet.AddServerCookie();
            cookie->NameText = SessionCookieName;
            cookie->ValueText = session->SessionID;
            cookie->Path = "/";
            // A negative MaxAge makes the server cookie compose no expiry, so browsers treat it as
            // a cookie for the current browser session.
            cookie->MaxAge = -1;
        }
    }
    // Both records get the same pointer; it is null when sessions are off or none was found or
    // started.
    request.CurrentSession = session;
    response.CurrentSession = session;
    return continueProcessing;
}

void TBkCustomHTTPServer::QuerySessionObject(TBkContext* AContext, TBkHTTPSession*& session) {
    // Cleared first, so that without a handler the caller sees null and lets the list create the
    // session.
    session = nullptr;
    if (OnCreateSession) OnCreateSession(AContext, session);
}

void TBkCustomHTTPServer::ReportInvalidSession(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                               TBkHTTPResponseInfo* response, bool& continueProcessing,
                                               const std::string& sessionID) {
    if (OnInvalidSession) OnInvalidSession(AContext, request, response, continueProcessing, sessionID);
}

void TBkCustomHTTPServer::HandleGetCommand(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                           TBkHTTPResponseInfo* response) {
    // Without a handler nothing is filled in, and ServeRequest sends the response as it stands.
    if (OnCommandGet) OnCommandGet(AContext, request, response);
}

void TBkCustomHTTPServer::HandleOtherCommand(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                             TBkHTTPResponseInfo* response) {
    if (OnCommandOther) OnCommandOther(AContext, request, response);
}

void TBkCustomHTTPServer::QueryPostStream(TBkContext* AContext, TStream*& stream) {
    // Without a handler the stream stays null, and ReadBody uses a temporary one if there is a
    // body.
    if (OnCreatePostStream) OnCreatePostStream(AContext, stream);
}

}  // namespace blinket
