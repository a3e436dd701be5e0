// Fuzz fixture: an I/O handler whose source is a byte string handed out in
// chunks of scripted sizes, as a socket would deliver it. A chunk size of 0 is
// a wait that runs out (only where the reader asked for a time-out); after the
// last byte the peer closes. What is sent is collected, up to a cap.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "io/BkIOHandler.h"

namespace blinket::fuzz {

class TInMemoryIOHandler : public TBkIOHandler {
public:
    // chunks: sizes handed out in turn, repeated (an empty list means one piece).
    TInMemoryIOHandler(std::string input, std::vector<std::uint16_t> chunks);

    std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                 bool raiseOnTimeout) override;
    void DetectDisconnect(bool raise, bool ignoreBuffer) override;
    void PollSource(std::int32_t timeout) override;
    void WriteUnbuffered(const TBkBytes& block) override;

    // Bytes not yet handed out.
    std::size_t Remaining() const { return FInput.size() - FPosition; }
    const std::string& Sent() const { return FSent; }
    // Receives that found nothing left, to catch a reader that never gives up.
    int FillsAfterClose = 0;

protected:
    std::uint32_t CurrentTicks() const override { return FClock; }

private:
    std::string FInput;
    std::size_t FPosition = 0;
    std::vector<std::uint16_t> FChunks;
    std::size_t FNextChunk = 0;
    int FSilences = 0;
    std::uint32_t FClock = 4294960000u;  // near the wrap of the tick counter
    std::string FSent;
};

}  // namespace blinket::fuzz
