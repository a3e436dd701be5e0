// Test helper: an I/O handler over a scripted in-memory source. Each
// FillInputBuffer takes the next step of the script: bytes that arrive (after
// some milliseconds of the handler's fake clock), a wait that runs out, or the
// peer's close. Sends are recorded one entry per WriteUnbuffered.
#pragma once

#include <deque>
#include <stdexcept>
#include <string>
#include <vector>

#include "io/BkIOExceptions.h"
#include "io/BkIOHandler.h"

namespace blinket::test {

class TScriptedIOHandler : public TBkIOHandler {
public:
    TScriptedIOHandler() { OpenIO(); }

    // Bytes that arrive after delayMs of the fake clock.
    TScriptedIOHandler& Arrive(const std::string& bytes, std::uint32_t delayMs = 0) {
        Script.push_back({Step::Data, bytes, delayMs});
        return *this;
    }
    // A wait that runs out (the clock moves by the wait's time-out).
    TScriptedIOHandler& Silence() {
        Script.push_back({Step::Silence, {}, 0});
        return *this;
    }
    TScriptedIOHandler& PeerCloses() {
        Script.push_back({Step::Close, {}, 0});
        return *this;
    }

    std::string Queued() const { return Inbound() ? BytesOf(*Inbound()) : std::string(); }

    std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                 bool raiseOnTimeout) override {
        if (timeout == BkTimeoutDefault) timeout = ReadTimeout == 0 ? BkTimeoutInfinite : ReadTimeout;
        DetectDisconnect(raiseIfDisconnected, false);
        if (!IsOpen()) {
            if (raiseIfDisconnected) throw EBkException(RSNotConnected);
            return 0;
        }
        ++Fills;
        if (Script.empty()) {
            // A real source would wait; a test must not.
            if (timeout < 0) throw std::logic_error("script ran out while waiting without limit");
            Script.push_back({Step::Silence, {}, 0});
        }
        const Step step = Script.front();
        Script.pop_front();
        switch (step.Kind) {
            case Step::Data:
                Clock += step.DelayMs;
                Inbound()->Append(ToBytes(step.Bytes));
                return static_cast<std::int32_t>(step.Bytes.size());
            case Step::Silence:
                if (timeout < 0) throw std::logic_error("silence while waiting without limit");
                Clock += static_cast<std::uint32_t>(timeout);
                if (raiseOnTimeout) throw EBkReadTimeout();
                return -1;
            case Step::Close:
                MarkPeerClosed();
                DetectDisconnect(raiseIfDisconnected, false);
                return 0;
        }
        return 0;
    }

    void DetectDisconnect(bool raise, bool ignoreBuffer) override {
        if (PeerClosed() && IsOpen()) CloseIO();
        const bool disconnected = PeerClosed() || !IsOpen();
        if (disconnected && raise && Inbound() != nullptr &&
            (Inbound()->Size() == 0 || ignoreBuffer))
            throw EBkConnClosedGracefully();
    }

    void PollSource(std::int32_t timeout) override {
        if (IsConnected()) FillInputBuffer(false, timeout, false);
    }

    void WriteUnbuffered(const TBkBytes& block) override {
        TBkIOHandler::WriteUnbuffered(block);
        Sends.push_back(BytesToString(block));
    }

    std::string AllSent() const {
        std::string all;
        for (const auto& s : Sends) all += s;
        return all;
    }

    std::uint32_t Clock = 4294967000u;  // close to the wrap on purpose
    int Fills = 0;
    std::vector<std::string> Sends;

protected:
    std::uint32_t CurrentTicks() const override { return Clock; }

private:
    struct Step {
        enum Kind { Data, Silence, Close } Kind;
        std::string Bytes;
        std::uint32_t DelayMs;
    };
    static std::string BytesOf(TBkBuffer& buffer) {
        // Peek by extracting and putting back, unseen by the work reports.
        TBkBufferRemovedEvent removed = std::move(buffer.OnRemoved);
        buffer.OnRemoved = nullptr;
        std::string text = buffer.ExtractText();
        if (!text.empty()) buffer.Append(ToBytes(text));
        buffer.OnRemoved = std::move(removed);
        return text;
    }
    std::deque<Step> Script;
};

}  // namespace blinket::test
