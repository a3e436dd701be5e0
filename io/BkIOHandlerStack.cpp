#include "io/BkIOHandlerStack.h"

#include <algorithm>
#include <cerrno>
#include <memory>

#include "io/BkIOExceptions.h"
#include "platform/rtl/CheckedMath.h"

namespace blinket {

namespace {
// Receives of up to this many bytes (the default RecvBufferSize) use the stack.
constexpr std::int32_t kStackReceiveBytes = 32768;
}  // namespace

std::int32_t TBkIOHandlerStack::FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                                bool raiseOnTimeout) {
    if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
    timeout = TimeoutWithinDeadline(timeout);
    std::int32_t result = 0;
    DetectDisconnect(raiseIfDisconnected, false);
    if (!HasSocket()) {
        if (raiseIfDisconnected) RaiseWithoutSocket();
        return 0;
    }
    std::int32_t received;
    do {
        received = 0;
        if (ReceiveScratch() != nullptr) {
            if (!HasSocket()) throw EBkConnClosedGracefully();
            // The receive waits by itself: no poll before it.
            received = ReceiveIntoInbound(timeout);
            if (received == TBkSocketHandle::ReceiveTimedOut) {
                if (raiseOnTimeout) throw EBkReadTimeout();
                return -1;
            }
            // Woken by a release from another thread (a server stop), not by the peer.
            if (received == 0 && !HasSocket()) throw EBkClosedSocket();
        } else {
            if (!WaitReadable(timeout)) {
                if (raiseOnTimeout) throw EBkReadTimeout();
                return -1;
            }
            if (raiseIfDisconnected) throw EBkException(RSNotConnected);
        }
        SetPeerClosed(received == 0);
        DetectDisconnect(raiseIfDisconnected, false);
        result = received;
    } while (received == 0 && HasSocket());
    return result;
}

void TBkIOHandlerStack::RaiseWithoutSocket() const {
    if (Inbound() != nullptr) throw EBkClosedSocket();
    throw EBkException(RSNotConnected);
}

std::int32_t TBkIOHandlerStack::ReceiveIntoInbound(std::int32_t timeout) {
    // Received on the stack: no allocation and no zero-fill of the whole block
    // per receive; only the bytes that came are copied.
    std::uint8_t local[kStackReceiveBytes];
    std::unique_ptr<std::uint8_t[]> large;
    std::uint8_t* block = local;
    if (RecvBufferSize > kStackReceiveBytes) {
        large = std::make_unique_for_overwrite<std::uint8_t[]>(static_cast<std::size_t>(RecvBufferSize));
        block = large.get();
    }
    const std::int32_t received =
        Binding()->ReceiveBytesWithin(block, std::max(RecvBufferSize, std::int32_t{0}), timeout);
    if (received == TBkSocketHandle::ReceiveTimedOut) return received;
    if (received < 0) EBkSocketError::RaiseSocketError(-received);
    if (received > 0) RequireInbound().Append(block, received);
    return received;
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
    WriteUnbufferedFrom(block.data(), CheckedCast<std::int32_t>(block.size()));
}

void TBkIOHandlerStack::WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count) {
    TBkIOHandlerSocket::WriteUnbuffered(TBkBytes());
    if (!HasSocket()) throw EBkNotConnected(RSNotConnected);
    const std::int32_t total = count;
    std::int32_t sent = 0;
    while (sent < total) {
        const std::int32_t n = Binding()->SendBytes(data + sent, total - sent);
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
