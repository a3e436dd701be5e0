// Test support: an I/O handler whose peer is memory, shared by the unit tests
// and the fuzz targets. Each FillInputBuffer takes the next step of a script:
// bytes that arrive (after some milliseconds of the handler's fake clock), a
// wait that runs out, the peer's close, or a whole input handed out in chunks
// of scripted sizes as a socket would deliver it. Sends are recorded one entry
// per WriteUnbuffered; a send, or a text line with a given prefix, can be made
// to fail. Not thread-safe: one test thread.
#pragma once

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "io/BkIOHandler.h"
#include "io/BkTCPConnection.h"

namespace blinket::test {

class TScriptedIOHandler : public TBkIOHandler {
public:
    TScriptedIOHandler();

    // Bytes that arrive after delayMs of the fake clock; a wait with a shorter
    // time-out runs out first, and they stay due for the rest of the delay.
    TScriptedIOHandler& Arrive(const std::string& bytes, std::uint32_t delayMs = 0);
    // A wait that runs out (the clock moves by the wait's time-out).
    TScriptedIOHandler& Silence();
    TScriptedIOHandler& PeerCloses();
    // All of input, handed out in chunks of the given sizes in turn (an empty
    // list: one piece). A size of 0 is a wait that runs out, taken only where
    // the reader set a time-out and at most four in a row, so that a timed
    // reader gets on. After the last byte the peer closes.
    TScriptedIOHandler& Stream(std::string input, std::vector<std::uint16_t> chunks);

    // The bytes received and not yet read, left in place.
    std::string Queued() const;
    std::string AllSent() const;

    std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout, bool raiseOnTimeout) override;
    void DetectDisconnect(bool raise, bool ignoreBuffer) override;
    void PollSource(std::int32_t timeout) override;
    void WriteUnbuffered(const TBkBytes& block) override;

    std::uint32_t Clock = 4294967000u;  // close to the wrap of the tick counter on purpose
    int Fills = 0;
    std::vector<std::string> Sends;
    // -1: never fail; otherwise the number of sends that still succeed.
    int SendsBeforeFailure = -1;

protected:
    std::uint32_t CurrentTicks() const override { return Clock; }

private:
    struct Step {
        enum Kind { Data, Silence, Close, Stream } Kind;
        std::string Bytes;
        std::uint32_t DelayMs = 0;
    };
    // The next piece of the streamed input: its size, or 0 for a wait that runs out.
    std::size_t NextStreamPiece(std::int32_t timeout);

    std::deque<Step> FScript;
    std::size_t FStreamPosition = 0;
    std::vector<std::uint16_t> FChunks;
    std::size_t FNextChunk = 0;
    int FSilencesInARow = 0;
    int FFillsAfterEnd = 0;
};

// A connection over a scripted handler it owns.
struct TScriptedConnection {
    TScriptedConnection();
    TBkTCPConnection Connection;
    TScriptedIOHandler* Handler;
};

}  // namespace blinket::test
