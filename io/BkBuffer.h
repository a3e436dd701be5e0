// TBkBuffer: the growable first-in, first-out byte queue of the connection layer
// (an I/O handler's received bytes and its write buffer). Bytes go in at the
// back and come out at the front; positions and counts are relative to the
// front. Guards raise before any byte moves. Public; not thread-safe: one
// I/O handler, used by one thread at a time, owns each buffer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "Lib/System/BkGlobal.h"
#include "platform/rtl/Stream.h"
#include "io/BkSocketLayer.h"

namespace blinket {

class TBkBuffer;

// Told after bytes were taken from the front, with the count as requested.
using TBkBufferRemovedEvent = std::function<void(TBkBuffer& buffer, std::int32_t count)>;

class TBkBuffer {
public:
    // Extra room added on growth, free room tolerated before shrinking, and the
    // front offset at which Remove compacts.
    static constexpr std::int32_t SlackBytes = 2048;

    TBkBuffer();
    explicit TBkBuffer(TBkBufferRemovedEvent onRemoved);
    ~TBkBuffer();
    TBkBuffer(const TBkBuffer&) = delete;
    TBkBuffer& operator=(const TBkBuffer&) = delete;

    // Adds a block at the back (an empty one changes nothing). Into an empty buffer the block itself
    // becomes the storage (no copy). EBkTooMuchDataInBuffer past 2147483647 bytes.
    void Append(TBkBytes block);
    // Copies count bytes at data to the back; same guards.
    void Append(const std::uint8_t* data, std::int32_t count);
    // Index from the front of the first terminator at or after start; -1 when
    // none (and at once on an empty buffer). EBkException for an empty
    // terminator or a start outside 0..Size-1.
    std::int32_t Find(const TBkBytes& terminator, std::int32_t start = 0) const;
    std::int32_t Find(std::string_view terminator, std::int32_t start = 0) const;

    // Moves count bytes (-1: all) from the front into destination: after its end
    // with append, else over its start (lengthening it to count when shorter).
    // A count of 0 or less does nothing.
    void ExtractBytes(TBkBytes& destination, std::int32_t count = -1, bool append = true);
    // count (-1: all) bytes from the front as text; below 1: empty, nothing changes.
    std::string ExtractText(std::int32_t count = -1);
    // Writes count (-1: all) bytes from the front to the stream and drops them;
    // a failing write leaves them queued.
    void ExtractToStream(TStream& stream, std::int32_t count = -1);
    // Drops count bytes from the front (all when count >= Size) and fires OnRemoved.
    void Remove(std::int32_t count);
    // Moves the queued bytes to the start of the storage when they do not start
    // there; with shrink, then gives back free room beyond SlackBytes.
    void Compact(bool shrink);
    // Drops everything and releases the storage; no OnRemoved.
    void Clear();

    std::int32_t Size() const { return FSize; }
    std::int32_t Capacity() const { return FRoom; }
    // Storage index of the first queued byte.
    std::int32_t Head() const { return FHead; }
    // The first queued byte; Size() bytes follow it. Valid until the next change.
    const std::uint8_t* Front() const { return FStorage.data() + FHead; }

    // EBkTooMuchDataInBuffer when count more bytes would pass 2147483647.
    void CheckAppend(std::int32_t count) const;
    // EBkNotEnoughDataInBuffer "Not enough data in buffer. (count/size)" when
    // count exceeds Size.
    void CheckCount(std::int32_t count) const;

    TBkBufferRemovedEvent OnRemoved;

private:
    TBkSocketLayerUse FSocketLayerUse;
    // Ends right after the last queued byte; the room past it (up to FRoom) is
    // reserved, not zero-filled, so a growth costs no clearing of the slack.
    TBkBytes FStorage;
    std::int32_t FHead = 0;
    std::int32_t FSize = 0;
    std::int32_t FRoom = 0;
};

}  // namespace blinket
