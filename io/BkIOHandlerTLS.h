// TBkIOHandlerTLS: the I/O handler of a client on a TLS listener, or of a
// proxy's tunnel. It starts in pass-through mode; leaving it (the HTTP server
// does so before the connect event, or once it has opened a tunnel) reads the
// client's ClientHello, bytes already queued first, at most
// TBkTLSClientHelloReader's bound and at most HelloTimeout milliseconds.
// Without a certificate authority a well-formed hello is reported through
// OnClientHello, answered with a fatal alert and the connection closed;
// anything else is closed without a report. With an Authority the handshake
// goes on (within the same time limit) with a leaf certificate for the name
// asked for, or for DefaultServerName when none was, and from then on every
// read and write goes through TLS. Public.
//
// Thread use: the connection's worker thread, like every I/O handler; CloseIO
// may also come from the thread that stops the server.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "io/BkIOHandlerStack.h"
#include "Lib/System/BkException.h"

namespace blinket {

class TBkIOHandlerTLS;
class TBkTLSAuthority;

// A well-formed ClientHello: the server name it asked for (empty: none).
// Worker thread.
using TBkTLSClientHelloEvent = std::function<void(TBkIOHandlerTLS& AHandler, const std::string& AServerName)>;

// The connection ended in the TLS start: no hello, a malformed one, too slow,
// or refused on purpose. Ends the connection quietly.
class EBkTLSHandshakeEnded : public EBkClass<EBkTLSHandshakeEnded, EBkSilentException> {
public:
    using EBkClass::EBkClass;
};

class TBkIOHandlerTLS : public TBkIOHandlerStack {
public:
    // The longest the client may take to send its ClientHello.
    static constexpr std::int32_t DefaultHelloTimeout = 5000;

    explicit TBkIOHandlerTLS(TComponent* owner = nullptr);
    ~TBkIOHandlerTLS() override;

    // The longest the ClientHello, and with an Authority the whole handshake, may take.
    std::int32_t HelloTimeout = DefaultHelloTimeout;
    TBkTLSClientHelloEvent OnClientHello;
    // None: no key material; the hello is counted and refused.
    std::shared_ptr<TBkTLSAuthority> Authority;

    // Through TLS once the handshake is done; as the socket handler before.
    std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                 bool raiseOnTimeout) override;
    void WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count) override;
    // With TLS running and on the thread that made the handshake, first ends
    // the TLS stream properly (close_notify); from any other thread (a server
    // stop) it only closes the socket.
    void CloseIO() override;
    TBkIOHandlerTLS* AsTLSHandler() override { return this; }
    // The ALPN protocol agreed on ("http/1.1"), or empty.
    std::string NegotiatedProtocol() const;
    // What a hello without a server name stands for: Host when it is set (a
    // tunnel's target), else the local address the client connected to.
    std::string DefaultServerName() const;

    bool PassThrough() const { return FPassThrough; }
    // Worker thread. false: starts TLS on the accepted socket as the header
    // says; ends with EBkTLSHandshakeEnded when the connection is not to be
    // served. Setting true again is refused (a TLS stream cannot be left).
    void SetPassThrough(bool value);

private:
    // Reads the ClientHello; the server name it carries. EBkTLSHandshakeEnded
    // when no well-formed hello came within the limits.
    // The bytes read are kept in received for the TLS library.
    std::string ReadClientHello(std::vector<std::uint8_t>& received);
    // The fatal alert that ends a hello not to be served, then the close.
    void Refuse();
    // The handshake with a leaf for name, the hello's bytes already read.
    void Handshake(const std::vector<std::uint8_t>& received, const std::string& name);
    // Sends the acknowledgement of what was received at once, not after the
    // kernel's delayed-ACK timer.
    void AcknowledgeNow();
    // Waits up to timeout (-2: no limit) for bytes and hands one receive to the
    // TLS library; false on time-out, 0 bytes when the peer closed.
    bool ReceiveRecords(std::int32_t timeout, std::int32_t& received);
    // Sends what the TLS library has written; whether there was anything.
    bool SendRecords();

    struct TSession;
    bool FPassThrough = true;
    std::unique_ptr<TSession> FSession;
    // Set by the worker once FSession exists; another thread (a server stop)
    // sees a different id and never touches FSession.
    std::atomic<std::thread::id> FOwner{};
};

}  // namespace blinket
