/*
 * Builds the all-or-error transfers, copying and seek arithmetic on the virtual Read, Write, Seek
 * and Size of a concrete stream. The transfers leave it to Read and Write to advance the position,
 * whereas SeekTo sets it directly for derived classes.
 */
#include "platform/rtl/Stream.h"

#include <algorithm>

#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"

namespace blinket {

void TStream::ReadBuffer(void* buffer, std::int64_t count) {
    if (count > 0 && Read(buffer, count) != count) throw EInOutError("Stream read error");
}

void TStream::WriteBuffer(const void* buffer, std::int64_t count) {
    if (count > 0 && Write(buffer, count) != count) throw EInOutError("Stream write error");
}

std::int64_t TStream::CopyFrom(TStream& source, std::int64_t count) {
    if (count == 0) {
        source.SetPosition(0);
        count = source.Size();
    }
    // At most 64 KiB is held at a time: 100000 bytes go as 65536 and then 34464. An empty source
    // gives an empty block and skips the loop.
    std::vector<std::uint8_t> block(static_cast<std::size_t>(std::min<std::int64_t>(count, 65536)));
    std::int64_t left = count;
    while (left > 0) {
        const std::int64_t n = std::min<std::int64_t>(left, static_cast<std::int64_t>(block.size()));
        source.ReadBuffer(block.data(), n);
        // Blocks already written stay in the target if a later read or write raises.
        WriteBuffer(block.data(), n);
        left -= n;
    }
    return count;
}

std::string TStream::ReadRestAsString() {
    const std::int64_t left = std::max<std::int64_t>(0, Size() - Position());
    std::string text(static_cast<std::size_t>(left), '\0');
    ReadBuffer(text.data(), left);
    return text;
}

std::int64_t TStream::SeekTo(std::int64_t offset, TSeekOrigin origin) {
    std::int64_t base = 0;
    if (origin == TSeekOrigin::soCurrent) base = FPosition;
    if (origin == TSeekOrigin::soEnd) base = Size();
    const std::int64_t target = CheckedAdd(base, offset);
    if (target < 0) throw EInOutError("Stream seek before the start");
    // Assigned only after both checks, so a failed seek leaves the position alone. A target past
    // the end is accepted.
    FPosition = target;
    return target;
}

}  // namespace blinket
