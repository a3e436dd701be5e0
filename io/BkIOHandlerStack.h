// TBkIOHandlerStack: the I/O handler the server creates for every accepted
// client. It reads, waits, detects the peer's close and sends with the socket
// calls of its Binding: one recv of up to RecvBufferSize bytes per pass that
// waits by itself (with the read's time-out), send with MSG_NOSIGNAL until a
// block has gone. Public.
//
// Thread use: the connection's worker thread. When another thread closes the
// socket (CloseIO during server shutdown), a poll or recv the worker is blocked
// in returns and the read ends with EBkClosedSocket or EBkConnClosedGracefully,
// wherever in the read the close lands (a send with EBkSocketError or
// EBkNotConnected).
#pragma once

#include <cstdint>

#include "io/BkIOHandlerSocket.h"

namespace blinket {

class TBkIOHandlerStack : public TBkIOHandlerSocket {
public:
    explicit TBkIOHandlerStack(TComponent* owner = nullptr) : TBkIOHandlerSocket(owner) {}

    // timeout -1: ReadTimeout (0 there: no limit); -2: no limit; 0: no wait.
    // Without a socket when asked to raise: see RaiseWithoutSocket.
    std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                 bool raiseOnTimeout) override;
    // First picks up data or the peer's close that has arrived (no waiting).
    bool IsConnected() override;
    // Closes the socket once the peer has closed, reporting "Disconnected."
    // through OnStatus.
    void DetectDisconnect(bool raise, bool ignoreBuffer) override;
    void PollSource(std::int32_t timeout) override;
    // EBkConnClosedGracefully when the peer is known to have closed;
    // EBkNotConnected without a socket; every byte is sent before it returns.
    void WriteUnbuffered(const TBkBytes& block) override;
    void WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count) override;
    // EBkConnClosedGracefully without a socket.
    bool WaitReadable(std::int32_t timeout) override;

protected:
    // What a read asked to raise ends with when it finds no socket.
    // EBkClosedSocket once the handler was opened: the socket was closed on
    // this side, and a close from another thread (a server stop) can land just
    // after DetectDisconnect looked, so the read must end as a receive woken by
    // that close ends. "Not Connected" (EBkException) when never opened.
    [[noreturn]] void RaiseWithoutSocket() const;

private:
    // One receive into Inbound that waits at most timeout (below 0: without
    // limit): the bytes received, 0 when the peer closed or the socket was
    // released, TBkSocketHandle::ReceiveTimedOut. EBkSocketError on failure.
    std::int32_t ReceiveIntoInbound(std::int32_t timeout);
};

}  // namespace blinket
