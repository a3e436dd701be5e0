// TBkCustomHTTPServer: the TCP server turned into an HTTP/1.1 server. Each
// connection's worker runs ExecuteConnection, which reads a request, ties it to a
// session when sessions are on, hands it with a fresh response record to the
// application's OnCommandGet or OnCommandOther and writes the response; with
// KeepAlive it reads the next request on the same connection. With a
// TunnelIOHandler it is also a proxy's listener for CONNECT (see there). Public.
//
// Threads: properties and Active are set on the thread that owns the component
// (the UI thread) before the server is switched on; the events and the five
// virtual hooks run on connection worker threads, many at once.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "Lib/Protocols/BkHTTPRequestInfo.h"
#include "Lib/Protocols/BkHTTPResponseInfo.h"
#include "Lib/Protocols/BkHTTPSession.h"
#include "server/BkCustomTCPServer.h"

namespace blinket {

class TBkMIMETable;

using TBkHTTPCommandEvent = std::function<void(TBkContext* AContext, TBkHTTPRequestInfo* ARequestInfo,
                                               TBkHTTPResponseInfo* AResponseInfo)>;
using TBkHTTPInvalidSessionEvent =
    std::function<void(TBkContext* AContext, TBkHTTPRequestInfo* ARequestInfo,
                       TBkHTTPResponseInfo* AResponseInfo, bool& VContinueProcessing,
                       const std::string& AInvalidSessionID)>;
using TOnCreatePostStream = std::function<void(TBkContext* AContext, TStream*& VPostStream)>;
using TOnCreateSession = std::function<void(TBkContext* ASender, TBkHTTPSession*& VHTTPSession)>;

class TBkCustomHTTPServer : public TBkCustomTCPServer {
public:
    explicit TBkCustomHTTPServer(TComponent* owner = nullptr);
    // Switches the server off first, so that no worker outlives the session list.
    ~TBkCustomHTTPServer() override;

    // Serves every request of one connection. Worker thread. Always false: the
    // connection is closed before it returns.
    bool ExecuteConnection(TBkContext* AContext) override;

    // Applies the session settings around the TCP server's own start and stop.
    // Thread that owns the component (UI thread); blocks until every worker ended.
    void SetActive(bool value) override;

    bool SessionState() const { return FSessionState; }
    // EBkHTTPCannotSwitchSessionStateWhenActive on an active, loaded server.
    void SetSessionState(bool value);

    // The server I/O handler whose kind of connection a proxy's tunnel
    // becomes (not owned; none: CONNECT goes to OnCommandOther like any other
    // method). Then "CONNECT host:port" on a plain connection is answered
    // "200 Connection established" and the connection handed, socket and
    // unread bytes, to a new peer handler of this one: with the TLS
    // listener's, the tunnel takes the path of a direct TLS connection (its
    // ClientHello read, reported, refused or served) and the requests inside
    // are served as any. A target that is not a valid host:port gets 400 and
    // the close. Set while inactive; destroy it only while this server is
    // inactive (its workers use it).
    TBkServerIOHandler* TunnelIOHandler() const { return FTunnelIOHandler; }
    void SetTunnelIOHandler(TBkServerIOHandler* value);

    TBkHTTPDefaultSessionList* SessionList() const { return FSessionList.get(); }
    TBkMIMETable* MIMETable() const { return FMIMETable.get(); }

    std::int32_t MaximumHeaderLineCount = 1024;
    // What one client can hold, whatever it sends (0 or less: no limit). A
    // request head (request line and header lines) must be whole within
    // HeadTimeout milliseconds of the first wait for it and hold at most
    // MaximumHeaderBytes bytes of header lines, else the connection is closed
    // without an answer. A body must keep arriving: from the end of the head,
    // each further BodyProgressBytes bytes of it (the last step: what is left)
    // must come within BodyTimeout milliseconds, else the connection is closed
    // without an answer. That closes a stalled body and one trickled in
    // slower than that, yet lets a steady upload of any length through. Of a
    // body, the first MaximumBodyKept bytes are kept (FormText, the form's
    // parameters, a stream of OnCreatePostStream); the rest is received and
    // dropped.
    std::int32_t HeadTimeout = 30000;
    std::int32_t BodyTimeout = 30000;
    std::int32_t BodyProgressBytes = 1024;
    std::int32_t MaximumHeaderBytes = 1 << 20;
    std::int32_t MaximumBodyKept = 64 * 1024;
    bool AutoStartSession = false;
    bool KeepAlive = false;
    bool ParseParams = true;
    std::string ServerSoftware;
    // Idle milliseconds before a session expires; 0 switches sessions off at start.
    std::int32_t SessionTimeOut = 0;

    TBkHTTPCommandEvent OnCommandGet;
    TBkHTTPCommandEvent OnCommandOther;
    TBkHTTPInvalidSessionEvent OnInvalidSession;
    TOnCreatePostStream OnCreatePostStream;
    TOnCreateSession OnCreateSession;
    TOnSessionStartEvent OnSessionStart;
    TOnSessionEndEvent OnSessionEnd;

protected:
    void InitDefaults() override;
    // Starts TLS on a client of a TLS listener (its handler leaves pass-through
    // mode), then the TCP server's own NotifyConnect. Worker thread.
    void NotifyConnect(TBkContext* AContext) override;
    void Notification(TComponent* component, TOperation operation) override;

    virtual void QuerySessionObject(TBkContext* AContext, TBkHTTPSession*& session);
    virtual void ReportInvalidSession(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                      TBkHTTPResponseInfo* response, bool& continueProcessing,
                                      const std::string& sessionID);
    virtual void HandleGetCommand(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                  TBkHTTPResponseInfo* response);
    virtual void HandleOtherCommand(TBkContext* AContext, TBkHTTPRequestInfo* request,
                                    TBkHTTPResponseInfo* response);
    virtual void QueryPostStream(TBkContext* AContext, TStream*& stream);

private:
    // One request: read, parse, answer, write. Returns the close flag.
    bool ServeRequest(TBkContext* AContext, TBkTCPConnection& connection);
    // Reads the request line, the header lines and the body, each handed to
    // the parsing functions as soon as it is read. Returns the request target.
    std::string ReadRequest(TBkContext* AContext, TBkTCPConnection& connection, TBkHTTPRequestInfo& request);
    // Answers a CONNECT to target and turns the connection into the tunnel;
    // returns the close flag.
    bool OpenTunnel(TBkTCPConnection& connection, const std::string& target);
    void ReadBody(TBkContext* AContext, TBkIOHandler& handler, TBkHTTPRequestInfo& request);
    bool LookUpSession(TBkContext* AContext, TBkHTTPRequestInfo& request, TBkHTTPResponseInfo& response);
    void StartSessions();
    void StopSessions();

    bool FSessionState = false;
    TBkServerIOHandler* FTunnelIOHandler = nullptr;
    std::unique_ptr<TBkHTTPDefaultSessionList> FSessionList;
    std::unique_ptr<TBkMIMETable> FMIMETable;
    TBkThreadPtr<TBkHTTPSessionCleanerThread> FSessionCleanerThread;
};

}  // namespace blinket
