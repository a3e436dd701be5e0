// Test helper: an I/O handler whose peer is memory. Every send is recorded as
// one entry; a send can be made to fail, and so can a text line that starts
// with a given prefix (to break a write half-way).
#pragma once

#include <string>
#include <vector>

#include "io/BkIOExceptions.h"
#include "io/BkIOHandler.h"
#include "io/BkTCPConnection.h"

namespace blinket::test {

class TMemoryIOHandler : public TBkIOHandler {
public:
    TMemoryIOHandler() { OpenIO(); }

    std::int32_t FillInputBuffer(bool, std::int32_t, bool) override { return 0; }
    void DetectDisconnect(bool, bool) override {}
    void PollSource(std::int32_t) override {}

    void WriteUnbuffered(const TBkBytes& block) override {
        if (SendsBeforeFailure == 0) throw EBkClosedSocket();
        if (SendsBeforeFailure > 0) --SendsBeforeFailure;
        Sends.push_back(BytesToString(block));
    }
    void WriteTextLine(const std::string& text) override {
        if (!FailingLinePrefix.empty() && text.rfind(FailingLinePrefix, 0) == 0) throw EBkClosedSocket();
        TBkIOHandler::WriteTextLine(text);
    }

    std::string AllSent() const {
        std::string all;
        for (const auto& s : Sends) all += s;
        return all;
    }

    std::vector<std::string> Sends;
    // -1: never fail; otherwise the number of sends that still succeed.
    int SendsBeforeFailure = -1;
    std::string FailingLinePrefix;
};

// A connection over a memory handler it owns.
struct TMemoryConnection {
    TMemoryConnection() {
        Connection.SetIOHandler(Handler);
        Connection.OwnsIOHandler = true;
    }
    TBkTCPConnection Connection;
    TMemoryIOHandler* Handler = new TMemoryIOHandler;
};

}  // namespace blinket::test
