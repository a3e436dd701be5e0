/*
 * Plays a scripted peer: each fill moves one chunk of the input string into the inbound buffer or
 * stands for a wait that ran out, and once the string is used up it marks the peer closed.
 * DetectDisconnect turns that mark into a closed handler and, if asked, an exception. Time is
 * simulated, so FClock moves only when a wait runs out.
 */
#include "fuzz/support/InMemoryIOHandler.h"

#include <algorithm>
#include <cstdlib>

#include "io/BkIOExceptions.h"

namespace blinket::fuzz {

TInMemoryIOHandler::TInMemoryIOHandler(std::string input, std::vector<std::uint16_t> chunks)
    : FInput(std::move(input)), FChunks(std::move(chunks)) {
    OpenIO();
}

std::int32_t TInMemoryIOHandler::FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                                 bool raiseOnTimeout) {
    if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
    DetectDisconnect(raiseIfDisconnected, false);
    if (!IsOpen()) {
        if (raiseIfDisconnected) throw EBkException(RSNotConnected);
        return 0;
    }
    if (FPosition >= FInput.size()) {
        if (++FillsAfterClose > 1000) std::abort();  // a reader spinning on a closed source
        MarkPeerClosed();
        DetectDisconnect(raiseIfDisconnected, false);
        return 0;
    }
    std::size_t size = FInput.size() - FPosition;
    if (!FChunks.empty()) {
        // Silences only where the reader set a time-out; a reader waiting
        // without limit simply gets the next piece.
        std::uint16_t chunk = FChunks[FNextChunk++ % FChunks.size()];
        // Without a time-out, zeros are skipped for at most one round of the list; if all are
        // zero, chunk stays 0 and everything left is delivered.
        for (std::size_t tries = 0; chunk == 0 && timeout < 0 && tries < FChunks.size(); ++tries)
            chunk = FChunks[FNextChunk++ % FChunks.size()];
        // A few silences in a row at most, so that a timed reader gets on.
        if (chunk == 0 && timeout >= 0 && ++FSilences <= 4) {
            // With chunks {0} and a time-out of 1000, four fills add 4000 ticks in all and the
            // fifth hands out the whole remainder.
            FClock += static_cast<std::uint32_t>(timeout);
            if (raiseOnTimeout) throw EBkReadTimeout();
            return -1;
        }
        FSilences = 0;
        if (chunk != 0) size = std::min<std::size_t>(size, chunk);
    }
    Inbound()->Append(ToBytes(FInput.substr(FPosition, size)));
    FPosition += size;
    return static_cast<std::int32_t>(size);
}

void TInMemoryIOHandler::DetectDisconnect(bool raise, bool ignoreBuffer) {
    if (PeerClosed() && IsOpen()) CloseIO();
    const bool disconnected = PeerClosed() || !IsOpen();
    // Bytes still queued hold the exception back, so the reader can use them up first.
    if (disconnected && raise && Inbound() != nullptr && (Inbound()->Size() == 0 || ignoreBuffer))
        throw EBkConnClosedGracefully();
}

void TInMemoryIOHandler::PollSource(std::int32_t timeout) {
    if (IsConnected()) FillInputBuffer(false, timeout, false);
}

void TInMemoryIOHandler::WriteUnbuffered(const TBkBytes& block) {
    TBkIOHandler::WriteUnbuffered(block);
    if (!IsOpen()) throw EBkNotConnected(RSNotConnected);
    // The cap is tested before the append, so the total can pass 1048576 by up to one block.
    if (FSent.size() < (1u << 20)) FSent.append(block.begin(), block.end());
}

}  // namespace blinket::fuzz
