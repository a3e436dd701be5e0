// TMemoryStream: a stream over a growable block of memory it owns.
// TStringStream: the same, built from and read back as text.
#pragma once

#include <string>

#include "platform/rtl/Stream.h"

namespace blinket {

class TMemoryStream : public TStream {
public:
    TMemoryStream() = default;
    // Takes over bytes without copying; the position is 0.
    explicit TMemoryStream(TBytes bytes) : FData(std::move(bytes)) {}

    std::int64_t Read(void* buffer, std::int64_t count) override;
    std::int64_t Write(const void* buffer, std::int64_t count) override;
    std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) override;
    std::int64_t Size() const override { return static_cast<std::int64_t>(FData.size()); }
    void SetSize(std::int64_t size) override;

    const std::uint8_t* Memory() const { return FData.data(); }
    std::uint8_t* Memory() { return FData.data(); }
    const TBytes& Bytes() const { return FData; }
    void Clear();
    // The whole content as text, whatever the position.
    std::string DataString() const { return std::string(FData.begin(), FData.end()); }

private:
    TBytes FData;
};

class TStringStream : public TMemoryStream {
public:
    TStringStream() = default;
    explicit TStringStream(const std::string& text) : TMemoryStream(TBytes(text.begin(), text.end())) {}
};

}  // namespace blinket
