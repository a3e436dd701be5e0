#include "io/BkIOHandlerTLS.h"

#include <netinet/in.h>
#include <netinet/tcp.h>

#include <algorithm>
#include <cerrno>

#include <openssl/err.h>
#include <openssl/ssl.h>

#include "io/BkIOExceptions.h"
#include "io/BkTLSAuthority.h"
#include "io/BkTLSClientHello.h"
#include "platform/rtl/CheckedMath.h"

namespace blinket {

namespace {

// Alert record: level fatal (2), handshake_failure (40); record version 3.3.
constexpr std::uint8_t kHandshakeFailureAlert[] = {21, 3, 3, 0, 2, 2, 40};
constexpr std::int32_t kHelloReceiveBytes = 4096;

}  // namespace

// The TLS state of one connection: the library's connection object over two
// memory buffers, so that every wait and socket call stays the handler's own.
struct TBkIOHandlerTLS::TSession {
    SSL* Ssl = nullptr;
    BIO* In = nullptr;   // records received, for the library to read
    BIO* Out = nullptr;  // records the library wrote, to be sent

    ~TSession() { SSL_free(Ssl); }  // frees both buffers too
};

TBkIOHandlerTLS::TBkIOHandlerTLS(TComponent* owner) : TBkIOHandlerStack(owner) {}

TBkIOHandlerTLS::~TBkIOHandlerTLS() = default;

void TBkIOHandlerTLS::SetPassThrough(bool value) {
    if (value == FPassThrough) return;
    if (value) throw EBkException("A TLS connection cannot return to pass-through.");
    FPassThrough = false;
    std::vector<std::uint8_t> received;
    const std::string serverName = ReadClientHello(received);
    if (!Authority) {
        if (OnClientHello) OnClientHello(*this, serverName);
        Refuse();
    }
    Handshake(received, serverName.empty() ? DefaultServerName() : serverName);
}

std::string TBkIOHandlerTLS::DefaultServerName() const { return !Host().empty() ? Host() : Binding()->IP; }

void TBkIOHandlerTLS::Handshake(const std::vector<std::uint8_t>& received, const std::string& name) {
    FSession = std::make_unique<TSession>();
    FSession->Ssl = SSL_new(Authority->Context());
    FSession->In = BIO_new(BIO_s_mem());
    FSession->Out = BIO_new(BIO_s_mem());
    if (FSession->Ssl == nullptr || FSession->In == nullptr || FSession->Out == nullptr) {
        BIO_free(FSession->In);
        BIO_free(FSession->Out);
        FSession.reset();
        ERR_clear_error();
        throw EBkTLSHandshakeEnded("Out of memory for TLS.");
    }
    // An empty input buffer means "wait for more", not the end of the stream.
    BIO_set_mem_eof_return(FSession->In, -1);
    SSL_set_bio(FSession->Ssl, FSession->In, FSession->Out);
    const TBkTLSLeafCache::TCertificate leaf = Authority->LeafFor(name);
    if (SSL_use_certificate(FSession->Ssl, leaf.get()) != 1 ||
        SSL_use_PrivateKey(FSession->Ssl, Authority->LeafKey()) != 1) {
        ERR_clear_error();
        throw EBkTLSHandshakeEnded("No certificate for " + name + ".");
    }
    SSL_set_accept_state(FSession->Ssl);
    FOwner.store(std::this_thread::get_id());
    BIO_write(FSession->In, received.data(), CheckedCast<int>(received.size()));

    const std::uint32_t start = BkTickCount();
    for (;;) {
        const int result = SSL_do_handshake(FSession->Ssl);
        const int error = SSL_get_error(FSession->Ssl, result);
        // Also a refusal the library decided on reaches the client as its alert.
        const bool answered = SendRecords();
        if (result == 1) {
            if (!answered) AcknowledgeNow();
            return;
        }
        if (error != SSL_ERROR_WANT_READ) {
            ERR_clear_error();
            throw EBkTLSHandshakeEnded("TLS handshake failed.");
        }
        const std::uint32_t spent = std::min<std::uint32_t>(BkTicksSince(start), static_cast<std::uint32_t>(HelloTimeout));
        std::int32_t count = 0;
        if (!ReceiveRecords(HelloTimeout - static_cast<std::int32_t>(spent), count) || count <= 0)
            throw EBkTLSHandshakeEnded("The TLS handshake did not finish.");
    }
}

void TBkIOHandlerTLS::AcknowledgeNow() {
    // A TLS 1.3 handshake ends with the client's Finished and nothing from us
    // (no session tickets), so the kernel would hold its acknowledgement back
    // for its delayed-ACK timer, about 40 ms. A client that writes its request
    // separately, with Nagle's algorithm on, waits for that acknowledgement
    // before the request leaves: every request would cost those 40 ms. Only
    // the timing of the ACK changes, not a byte of the stream.
    try {
        Binding()->SetOption(IPPROTO_TCP, TCP_QUICKACK, 1);
    } catch (const EBkSocketError&) {
        // The peer is gone or the socket is closing; the next read says so.
    }
}

bool TBkIOHandlerTLS::ReceiveRecords(std::int32_t timeout, std::int32_t& received) {
    received = 0;
    if (!HasSocket() || !Binding()->SelectReadable(timeout)) return false;
    std::uint8_t block[16 * 1024 + 512];
    received = Binding()->ReceiveBytes(block, static_cast<std::int32_t>(sizeof block));
    if (received < 0) EBkSocketError::RaiseSocketError(-received);
    if (received > 0) BIO_write(FSession->In, block, received);
    return true;
}

bool TBkIOHandlerTLS::SendRecords() {
    std::uint8_t block[16 * 1024 + 512];
    bool sent = false;
    while (BIO_ctrl_pending(FSession->Out) > 0) {
        const int count = BIO_read(FSession->Out, block, static_cast<int>(sizeof block));
        if (count <= 0) return sent;
        sent = true;
        for (int done = 0; done < count;) {
            const std::int32_t n = Binding()->SendBytes(block + done, count - done);
            SetPeerClosed(n == 0);
            DetectDisconnect(true, false);
            done += n;
        }
    }
    return sent;
}

std::int32_t TBkIOHandlerTLS::FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout, bool raiseOnTimeout) {
    if (!FSession) return TBkIOHandlerStack::FillInputBuffer(raiseIfDisconnected, timeout, raiseOnTimeout);
    if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
    timeout = TimeoutWithinDeadline(timeout);
    DetectDisconnect(raiseIfDisconnected, false);
    if (!HasSocket()) {
        if (raiseIfDisconnected) RaiseWithoutSocket();
        return 0;
    }
    std::uint8_t block[16 * 1024];
    for (;;) {
        const int count = SSL_read(FSession->Ssl, block, static_cast<int>(std::min<std::int32_t>(
                                                              std::max(RecvBufferSize, std::int32_t{1}), sizeof block)));
        if (count > 0) {
            RequireInbound().Append(block, count);
            return count;
        }
        const int error = SSL_get_error(FSession->Ssl, count);
        SendRecords();
        if (error == SSL_ERROR_WANT_READ) {
            std::int32_t received = 0;
            if (!ReceiveRecords(timeout, received)) {
                if (!HasSocket()) throw EBkClosedSocket();
                if (raiseOnTimeout) throw EBkReadTimeout();
                return -1;
            }
            if (received > 0) continue;
        }
        // The peer closed (with or without its close_notify) or broke the protocol.
        ERR_clear_error();
        SetPeerClosed(true);
        DetectDisconnect(raiseIfDisconnected, false);
        return 0;
    }
}

void TBkIOHandlerTLS::WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count) {
    if (!FSession) return TBkIOHandlerStack::WriteUnbufferedFrom(data, count);
    TBkIOHandlerSocket::WriteUnbuffered(TBkBytes());
    if (!HasSocket()) throw EBkNotConnected(RSNotConnected);
    for (std::int32_t sent = 0; sent < count;) {
        const int n = SSL_write(FSession->Ssl, data + sent, count - sent);
        if (n <= 0) {
            ERR_clear_error();
            throw EBkNotConnected(RSNotConnected);
        }
        SendRecords();
        NotifyWork(WorkWrite, n);
        sent += n;
    }
}

void TBkIOHandlerTLS::CloseIO() {
    if (FOwner.load() == std::this_thread::get_id() && FSession && HasSocket() && !PeerClosed()) {
        try {
            SSL_shutdown(FSession->Ssl);
            SendRecords();
        } catch (const EBkException&) {
            // The client is gone; there is nobody left to say goodbye to.
        }
        ERR_clear_error();
    }
    TBkIOHandlerStack::CloseIO();
}

std::string TBkIOHandlerTLS::NegotiatedProtocol() const {
    if (!FSession) return {};
    const unsigned char* protocol = nullptr;
    unsigned int length = 0;
    SSL_get0_alpn_selected(FSession->Ssl, &protocol, &length);
    return std::string(reinterpret_cast<const char*>(protocol), length);
}

std::string TBkIOHandlerTLS::ReadClientHello(std::vector<std::uint8_t>& received) {
    TBkTLSClientHelloReader reader;
    // A tunnel's client may have sent its hello along with its request.
    if (!InputIsEmpty()) {
        TBkBuffer& queued = RequireInbound();
        reader.Append(queued.Front(), static_cast<std::size_t>(queued.Size()));
        received.insert(received.end(), queued.Front(), queued.Front() + queued.Size());
        queued.Remove(queued.Size());
    }
    const std::uint32_t start = BkTickCount();
    std::uint8_t block[kHelloReceiveBytes];
    while (reader.State() == TBkTLSClientHelloReader::TState::NeedMore) {
        const std::uint32_t spent = std::min<std::uint32_t>(BkTicksSince(start), static_cast<std::uint32_t>(HelloTimeout));
        const std::int32_t left = HelloTimeout - static_cast<std::int32_t>(spent);
        if (left <= 0 || !HasSocket() || !Binding()->SelectReadable(left))
            throw EBkTLSHandshakeEnded("No TLS ClientHello in time.");
        const std::int32_t count = Binding()->ReceiveBytes(block, kHelloReceiveBytes);
        if (count <= 0) throw EBkTLSHandshakeEnded("The client left before its TLS ClientHello was whole.");
        reader.Append(block, static_cast<std::size_t>(count));
        received.insert(received.end(), block, block + count);
    }
    if (reader.State() != TBkTLSClientHelloReader::TState::Complete)
        throw EBkTLSHandshakeEnded("Not a TLS ClientHello.");
    return reader.ServerName();
}

void TBkIOHandlerTLS::Refuse() {
    try {
        Binding()->SendBytes(kHandshakeFailureAlert, sizeof kHandshakeFailureAlert);
    } catch (const EBkException&) {
        // A client that is already gone misses only the alert.
    }
    CloseIO();
    throw EBkTLSHandshakeEnded("TLS refused: no certificate to serve.");
}

}  // namespace blinket
