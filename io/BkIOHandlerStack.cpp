#include "io/BkIOHandlerStack.h"

#include <cerrno>

#include "io/BkIOExceptions.h"
#include "platform/rtl/CheckedMath.h"

namespace blinket {

std::int32_t TBkIOHandlerStack::FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                                bool raiseOnTimeout) {
    if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
    std::int32_t result = 0;
    DetectDisconnect(raiseIfDisconnected, false);
    if (!HasSocket()) {
        if (raiseIfDisconnected) throw EBkException(RSNotConnected);
        return 0;
    }
    std::int32_t received;
    do {
        received = 0;
        if (!WaitReadable(timeout)) {
            if (raiseOnTimeout) throw EBkReadTimeout();
            return -1;
        }
        if (ReceiveScratch() != nullptr) {
            // Gone after the wait: closed by another thread.
            if (!HasSocket()) throw EBkClosedSocket();
            TBkBytes block(static_cast<std::size_t>(RecvBufferSize));
            received = Binding()->ReceiveBytes(block);
            if (received < 0) EBkSocketError::RaiseSocketError(errno);
            if (received > 0) {
                block.resize(static_cast<std::size_t>(received));
                RequireInbound().Append(std::move(block));
            }
        } else if (raiseIfDisconnected) {
            throw EBkException(RSNotConnected);
        }
        SetPeerClosed(received == 0);
        DetectDisconnect(raiseIfDisconnected, false);
        result = received;
    } while (received == 0 && HasSocket());
    return result;
}

bool TBkIOHandlerStack::IsConnected() {
    FillInputBuffer(false, 0, false);
    return TBkIOHandlerSocket::IsConnected();
}

void TBkIOHandlerStack::DetectDisconnect(bool raise, bool ignoreBuffer) {
    bool disconnected;
    if (PeerClosed()) {
        if (HasSocket()) {
            CloseIO();
            NotifyStatus(StatusDisconnected);
        }
        disconnected = true;
    } else {
        disconnected = !HasSocket();
    }
    if (disconnected && raise && Inbound() != nullptr && (Inbound()->Size() == 0 || ignoreBuffer))
        throw EBkConnClosedGracefully();
}

void TBkIOHandlerStack::PollSource(std::int32_t timeout) {
    if (IsConnected()) FillInputBuffer(false, timeout, false);
}

void TBkIOHandlerStack::WriteUnbuffered(const TBkBytes& block) {
    TBkIOHandlerSocket::WriteUnbuffered(block);
    if (!HasSocket()) throw EBkNotConnected(RSNotConnected);
    const auto total = CheckedCast<std::int32_t>(block.size());
    std::int32_t sent = 0;
    while (sent < total) {
        const std::int32_t n = Binding()->SendBytes(block.data() + sent, total - sent);
        SetPeerClosed(n == 0);
        DetectDisconnect(true, false);
        NotifyWork(WorkWrite, n);
        sent += n;
    }
}

bool TBkIOHandlerStack::WaitReadable(std::int32_t timeout) {
    if (!HasSocket()) throw EBkConnClosedGracefully();
    return Binding()->SelectReadable(timeout);
}

}  // namespace blinket
