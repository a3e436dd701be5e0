/*
 * Keeps a stream's content in one growable byte vector and moves all data by memcpy at the
 * position inherited from TStream. Reads stop at the end of the data, while writes enlarge the
 * vector as needed.
 */
#include "platform/rtl/MemoryStream.h"

#include <algorithm>
#include <cstring>

#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/Exception.h"

namespace blinket {

std::int64_t TMemoryStream::Read(void* buffer, std::int64_t count) {
    const std::int64_t available = Size() - FPosition;
    // A position past the end makes available negative; the inner max turns that into 0, so
    // nothing is read.
    const std::int64_t n = std::clamp<std::int64_t>(count, 0, std::max<std::int64_t>(available, 0));
    if (n > 0) std::memcpy(buffer, FData.data() + FPosition, static_cast<std::size_t>(n));
    FPosition += n;
    return n;
}

std::int64_t TMemoryStream::Write(const void* buffer, std::int64_t count) {
    if (count <= 0) return 0;
    const std::int64_t end = CheckedAdd(FPosition, count);
    // Writing past the end fills the gap with zeros: size 3, position 5 and 2 bytes give size 7.
    if (end > Size()) FData.resize(static_cast<std::size_t>(end));
    std::memcpy(FData.data() + FPosition, buffer, static_cast<std::size_t>(count));
    FPosition = end;
    return count;
}

std::int64_t TMemoryStream::Seek(std::int64_t offset, TSeekOrigin origin) {
    return SeekTo(offset, origin);
}

void TMemoryStream::SetSize(std::int64_t size) {
    if (size < 0) throw ERangeError("Negative stream size");
    FData.resize(static_cast<std::size_t>(size));
    if (FPosition > size) FPosition = size;
}

void TMemoryStream::Clear() {
    FData.clear();
    FData.shrink_to_fit();
    FPosition = 0;
}

}  // namespace blinket
