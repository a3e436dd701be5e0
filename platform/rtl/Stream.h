// TStream: a random-access byte stream with a position and a size.
// Not thread-safe; one owner at a time.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace blinket {

using TBytes = std::vector<std::uint8_t>;

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream {
public:
    TStream() = default;
    TStream(const TStream&) = delete;
    TStream& operator=(const TStream&) = delete;
    virtual ~TStream() = default;

    // Reads up to count bytes at the position; returns how many it delivered.
    virtual std::int64_t Read(void* buffer, std::int64_t count) = 0;
    // Writes count bytes at the position; returns how many were written.
    virtual std::int64_t Write(const void* buffer, std::int64_t count) = 0;
    // Moves the position; returns the new one. EInOutError for a negative result.
    virtual std::int64_t Seek(std::int64_t offset, TSeekOrigin origin) = 0;
    virtual std::int64_t Size() const = 0;
    // Cuts or extends the stream (new bytes are zero); the position is kept,
    // or moved back to the new end when it lay beyond it.
    virtual void SetSize(std::int64_t size) = 0;

    std::int64_t Position() const { return FPosition; }
    void SetPosition(std::int64_t position) { Seek(position, TSeekOrigin::soBeginning); }

    // All-or-error forms: EInOutError when fewer bytes move.
    void ReadBuffer(void* buffer, std::int64_t count);
    void WriteBuffer(const void* buffer, std::int64_t count);
    void WriteBytes(const TBytes& bytes) { WriteBuffer(bytes.data(), static_cast<std::int64_t>(bytes.size())); }
    void WriteString(const std::string& text) { WriteBuffer(text.data(), static_cast<std::int64_t>(text.size())); }
    // Copies count bytes from source's position (0: the whole source from its
    // start); returns the count copied.
    std::int64_t CopyFrom(TStream& source, std::int64_t count);
    // The bytes from the position to the end, as text; the position moves to the end.
    std::string ReadRestAsString();

protected:
    // Shared seek arithmetic; raises on a negative result.
    std::int64_t SeekTo(std::int64_t offset, TSeekOrigin origin);

    std::int64_t FPosition = 0;
};

}  // namespace blinket
