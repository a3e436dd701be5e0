/*
 * Plays a prepared script of arrivals, silences and closes in place of a real source, so that
 * readers can be tested without real waiting. The queueing methods append steps; FillInputBuffer
 * acts on the front one, puts its bytes into the inbound buffer and moves Clock on by the time a
 * wait would have taken. A stream step stays at the front until its bytes are used up. Written
 * blocks are recorded one by one and can be made to fail after a set number.
 */
#include "tests/support/ScriptedIOHandler.h"

#include <algorithm>
#include <cstdlib>
#include <stdexcept>

#include "io/BkIOExceptions.h"

namespace blinket::test {

TScriptedIOHandler::TScriptedIOHandler() { OpenIO(); }

TScriptedIOHandler& TScriptedIOHandler::Arrive(const std::string& bytes, std::uint32_t delayMs) {
    FScript.push_back({Step::Data, bytes, delayMs});
    return *this;
}

TScriptedIOHandler& TScriptedIOHandler::Silence() {
    FScript.push_back({Step::Silence, {}, 0});
    return *this;
}

TScriptedIOHandler& TScriptedIOHandler::PeerCloses() {
    FScript.push_back({Step::Close, {}, 0});
    return *this;
}

TScriptedIOHandler& TScriptedIOHandler::Stream(std::string input, std::vector<std::uint16_t> chunks) {
    // The chunk sizes and the position are kept once for the handler, not for each step, so a
    // script can hold one stream at a time.
    FScript.push_back({Step::Stream, std::move(input), 0});
    FChunks = std::move(chunks);
    FStreamPosition = 0;
    FNextChunk = 0;
    return PeerCloses();
}

std::string TScriptedIOHandler::Queued() const {
    TBkBuffer* buffer = Inbound();
    if (buffer == nullptr) return {};
    // Peek by extracting and putting back, unseen by the work reports.
    TBkBufferRemovedEvent removed = std::move(buffer->OnRemoved);
    // Moving from the handler need not leave it empty, so it is cleared before the text is taken
    // out.
    buffer->OnRemoved = nullptr;
    std::string text = buffer->ExtractText();
    if (!text.empty()) buffer->Append(ToBytes(text));
    buffer->OnRemoved = std::move(removed);
    return text;
}

std::string TScriptedIOHandler::AllSent() const {
    std::string all;
    for (const auto& s : Sends) all += s;
    return all;
}

// Returns the size of the next piece, or 0 for a silence. With chunks 3 and 0, five bytes and a
// time-out, the calls give 3, then 0, then 2, as the sizes are used in a circle and cut to what is
// left.
std::size_t TScriptedIOHandler::NextStreamPiece(std::int32_t timeout) {
    const std::size_t left = FScript.front().Bytes.size() - FStreamPosition;
    if (FChunks.empty()) return left;
    // Silences only where the reader set a time-out; a reader waiting without
    // limit simply gets the next piece.
    std::uint16_t chunk = FChunks[FNextChunk++ % FChunks.size()];
    for (std::size_t tries = 0; chunk == 0 && timeout < 0 && tries < FChunks.size(); ++tries)
        chunk = FChunks[FNextChunk++ % FChunks.size()];
    // Four silences in a row are allowed; a fifth zero hands out all that is left, so a list of
    // zeros still comes to an end.
    if (chunk == 0 && timeout >= 0 && ++FSilencesInARow <= 4) return 0;
    FSilencesInARow = 0;
    return chunk == 0 ? left : std::min<std::size_t>(left, chunk);
}

std::int32_t TScriptedIOHandler::FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                                 bool raiseOnTimeout) {
    // A ReadTimeout of 0 means waiting without limit. The default is resolved first, so that the
    // deadline is applied to the real value.
    if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
    timeout = TimeoutWithinDeadline(timeout);
    DetectDisconnect(raiseIfDisconnected, false);
    if (!IsOpen()) {
        if (raiseIfDisconnected) throw EBkException(RSNotConnected);
        return 0;
    }
    ++Fills;
    if (FScript.empty()) {
        // A real source would wait; a test must not.
        if (timeout < 0) throw std::logic_error("script ran out while waiting without limit");
        Silence();
    }
    if (FScript.front().Kind == Step::Stream && FStreamPosition >= FScript.front().Bytes.size()) {
        if (++FFillsAfterEnd > 1000) std::abort();  // a reader spinning on a closed source
        FScript.pop_front();  // Stream queued the peer's close after it
    }
    Step& step = FScript.front();
    if (step.Kind == Step::Stream) {
        const std::size_t size = NextStreamPiece(timeout);
        if (size == 0) {
            Clock += static_cast<std::uint32_t>(timeout);
            if (raiseOnTimeout) throw EBkReadTimeout();
            return -1;
        }
        Inbound()->Append(ToBytes(std::string_view(step.Bytes).substr(FStreamPosition, size)));
        FStreamPosition += size;
        return static_cast<std::int32_t>(size);
    }
    if (step.Kind == Step::Data && timeout >= 0 && step.DelayMs > static_cast<std::uint32_t>(timeout)) {
        // The wait runs out before the bytes come; they stay due for the rest.
        Clock += static_cast<std::uint32_t>(timeout);
        // Bytes due after 50 ms and read with a time-out of 20 give two time-outs, leaving 30 and
        // then 10; the third call delivers them, with Clock moved on by 50 in all.
        step.DelayMs -= static_cast<std::uint32_t>(timeout);
        if (raiseOnTimeout) throw EBkReadTimeout();
        return -1;
    }
    // Moved out first, because step refers to the element that pop_front destroys.
    const Step taken = std::move(step);
    FScript.pop_front();
    switch (taken.Kind) {
        case Step::Data:
            Clock += taken.DelayMs;
            Inbound()->Append(ToBytes(taken.Bytes));
            return static_cast<std::int32_t>(taken.Bytes.size());
        case Step::Silence:
            if (timeout < 0) throw std::logic_error("silence while waiting without limit");
            Clock += static_cast<std::uint32_t>(timeout);
            if (raiseOnTimeout) throw EBkReadTimeout();
            return -1;
        case Step::Close:
        case Step::Stream:  // handled above
            MarkPeerClosed();
            DetectDisconnect(raiseIfDisconnected, false);
            return 0;
    }
    return 0;
}

void TScriptedIOHandler::DetectDisconnect(bool raise, bool ignoreBuffer) {
    if (PeerClosed() && IsOpen()) CloseIO();
    const bool disconnected = PeerClosed() || !IsOpen();
    // Bytes that came before the close hold the exception back, so a reader can use them up first,
    // unless ignoreBuffer is set.
    if (disconnected && raise && Inbound() != nullptr && (Inbound()->Size() == 0 || ignoreBuffer))
        throw EBkConnClosedGracefully();
}

void TScriptedIOHandler::PollSource(std::int32_t timeout) {
    if (IsConnected()) FillInputBuffer(false, timeout, false);
}

void TScriptedIOHandler::WriteUnbuffered(const TBkBytes& block) {
    TBkIOHandler::WriteUnbuffered(block);
    if (!IsOpen()) throw EBkNotConnected(RSNotConnected);
    // Counts down to the failure: 2 lets two blocks through and fails the third, while a negative
    // value sets no limit.
    if (SendsBeforeFailure == 0) throw EBkClosedSocket();
    if (SendsBeforeFailure > 0) --SendsBeforeFailure;
    Sends.push_back(BytesToString(block));
}

TScriptedConnection::TScriptedConnection() : Handler(new TScriptedIOHandler) {
    // Connection owns the handler from here on; Handler is just a plain pointer to it and must not
    // be deleted.
    Connection.SetIOHandler(std::unique_ptr<TBkIOHandler>(Handler));
}

}  // namespace blinket::test
