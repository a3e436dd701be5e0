#include "io/BkTLSClientHello.h"

#include <algorithm>

namespace blinket {

namespace {

constexpr std::uint8_t kRecordHandshake = 22;
constexpr std::uint8_t kHandshakeClientHello = 1;
constexpr std::size_t kRecordHeader = 5;
constexpr std::size_t kHandshakeHeader = 4;
constexpr std::size_t kMaxRecordBody = 16384;  // 2^14, the protocol's own bound
constexpr std::uint16_t kExtensionServerName = 0;
constexpr std::uint8_t kNameTypeHost = 0;
constexpr std::size_t kMaxHostName = 253;

std::size_t Read16(const std::uint8_t* p) { return (std::size_t{p[0]} << 8) | p[1]; }
std::size_t Read24(const std::uint8_t* p) { return (std::size_t{p[0]} << 16) | (std::size_t{p[1]} << 8) | p[2]; }

// A bounded cursor over one parsed block; every read checks what is left.
struct TCursor {
    const std::uint8_t* Data;
    std::size_t Left;

    bool Skip(std::size_t n) {
        if (n > Left) return false;
        Data += n;
        Left -= n;
        return true;
    }
    bool U8(std::size_t& v) {
        if (Left < 1) return false;
        v = Data[0];
        return Skip(1);
    }
    bool U16(std::size_t& v) {
        if (Left < 2) return false;
        v = Read16(Data);
        return Skip(2);
    }
    // A block with a length prefix of prefixBytes (1 or 2).
    bool Block(std::size_t prefixBytes, TCursor& block) {
        std::size_t n = 0;
        if (!(prefixBytes == 1 ? U8(n) : U16(n)) || n > Left) return false;
        block = TCursor{Data, n};
        return Skip(n);
    }
};

// Host names land in the hit table and the exported log: letters, digits, '-',
// '_' and '.', as DNS names (and IDNs in their ASCII form) are written.
bool IsHostNameChar(std::uint8_t c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '_' || c == '.';
}

}  // namespace

TBkTLSClientHelloReader::TState TBkTLSClientHelloReader::Fail() {
    FState = TState::Invalid;
    FHeader.clear();
    FMessage.clear();
    FServerName.clear();
    return FState;
}

TBkTLSClientHelloReader::TState TBkTLSClientHelloReader::Append(const std::uint8_t* data, std::size_t count) {
    if (FState != TState::NeedMore) return FState;
    count = std::min(count, MaxHelloBytes - FTaken);
    // Each byte is checked as soon as it arrives: plain text fails on its first
    // byte, a hello that claims more than the bound on its header.
    for (std::size_t i = 0; i < count;) {
        if (FRecordLeft == 0) {
            FHeader.push_back(data[i++]);
            ++FTaken;
            if (FHeader[0] != kRecordHandshake || (FHeader.size() >= 2 && FHeader[1] != 3)) return Fail();
            if (FHeader.size() < kRecordHeader) continue;
            FRecordLeft = Read16(FHeader.data() + 3);
            FHeader.clear();
            if (FRecordLeft == 0 || FRecordLeft > kMaxRecordBody) return Fail();
            continue;
        }
        const std::size_t n = std::min(FRecordLeft, count - i);
        FMessage.insert(FMessage.end(), data + i, data + i + n);
        i += n;
        FTaken += n;
        FRecordLeft -= n;
        if (FMessage[0] != kHandshakeClientHello) return Fail();
        if (FMessage.size() < kHandshakeHeader) continue;
        const std::size_t length = Read24(FMessage.data() + 1);
        if (length + kHandshakeHeader > MaxHelloBytes) return Fail();
        if (FMessage.size() < kHandshakeHeader + length) continue;
        // Whole: what follows the hello (in this record or later ones) is not read.
        FTaken -= FMessage.size() - (kHandshakeHeader + length);
        if (!ParseHello(FMessage.data() + kHandshakeHeader, length)) return Fail();
        FState = TState::Complete;
        FMessage.clear();
        return FState;
    }
    // Still short of a whole hello with every byte it may spend.
    if (FTaken == MaxHelloBytes) return Fail();
    return FState;
}

bool TBkTLSClientHelloReader::ParseHello(const std::uint8_t* body, std::size_t size) {
    TCursor hello{body, size};
    std::size_t version = 0;
    if (!hello.U16(version) || (version >> 8) != 3) return false;
    if (!hello.Skip(32)) return false;  // random
    TCursor sessionId{}, suites{}, compression{};
    if (!hello.Block(1, sessionId) || sessionId.Left > 32) return false;
    if (!hello.Block(2, suites) || suites.Left < 2 || suites.Left % 2 != 0) return false;
    if (!hello.Block(1, compression) || compression.Left < 1) return false;
    if (hello.Left == 0) return true;  // no extensions at all
    TCursor extensions{};
    if (!hello.Block(2, extensions) || hello.Left != 0) return false;
    bool seenName = false;
    while (extensions.Left > 0) {
        std::size_t type = 0;
        TCursor extension{};
        if (!extensions.U16(type) || !extensions.Block(2, extension)) return false;
        if (type != kExtensionServerName) continue;
        if (seenName) return false;  // an extension appears at most once
        seenName = true;
        if (!ParseServerName(extension.Data, extension.Left)) return false;
    }
    return true;
}

bool TBkTLSClientHelloReader::ParseServerName(const std::uint8_t* data, std::size_t size) {
    TCursor extension{data, size};
    TCursor list{};
    if (!extension.Block(2, list) || extension.Left != 0 || list.Left == 0) return false;
    while (list.Left > 0) {
        std::size_t nameType = 0;
        TCursor name{};
        if (!list.U8(nameType) || !list.Block(2, name)) return false;
        if (nameType != kNameTypeHost || !FServerName.empty()) continue;
        if (name.Left == 0 || name.Left > kMaxHostName) return false;
        if (!std::all_of(name.Data, name.Data + name.Left, IsHostNameChar)) return false;
        FServerName.assign(reinterpret_cast<const char*>(name.Data), name.Left);
    }
    return true;
}

}  // namespace blinket
