// TBkTLSClientHelloReader: reads the ClientHello a TLS client sends first, from
// bytes fed in as they arrive, and finds the server name (SNI) in it. It does no
// I/O and keeps no more than MaxHelloBytes: records may split the hello anywhere
// (one byte per record and per packet included); anything that is not a TLS
// handshake record carrying a well-formed ClientHello is Invalid at the first
// byte that shows it. Public; a value type, used by one thread at a time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace blinket {

class TBkTLSClientHelloReader {
public:
    enum class TState { NeedMore, Complete, Invalid };

    // Most bytes, record headers included, read for one ClientHello.
    static constexpr std::size_t MaxHelloBytes = 16384;

    // Takes the next count bytes the client sent; returns the new state. Bytes
    // after a Complete or Invalid verdict are not looked at.
    TState Append(const std::uint8_t* data, std::size_t count);

    TState State() const { return FState; }
    // Bytes read so far (at most MaxHelloBytes); once Complete, exactly the
    // bytes up to the end of the hello.
    std::size_t BytesTaken() const { return FTaken; }
    // Complete only: the host name the client asked for; empty when it sent none.
    const std::string& ServerName() const { return FServerName; }

private:
    TState Fail();
    bool ParseHello(const std::uint8_t* body, std::size_t size);
    bool ParseServerName(const std::uint8_t* data, std::size_t size);

    TState FState = TState::NeedMore;
    std::size_t FTaken = 0;
    std::vector<std::uint8_t> FHeader;  // the record header being read
    std::size_t FRecordLeft = 0;        // body bytes of the current record still to come
    std::vector<std::uint8_t> FMessage;  // the handshake message so far
    std::string FServerName;
};

}  // namespace blinket
