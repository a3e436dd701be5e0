/*
 * Keeps queued bytes in one vector and takes them from the front by moving an offset instead of
 * the bytes. FStorage holds exactly FHead dropped bytes followed by FSize queued ones, while FRoom
 * is the capacity the queue accounts for. Appends check the size limit, then compact and grow as
 * needed. The extract calls copy bytes out first and finish in Remove, which advances FHead,
 * compacts or clears, and fires OnRemoved.
 */
#include "io/BkBuffer.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "io/BkIOExceptions.h"
#include "platform/rtl/CheckedMath.h"

namespace blinket {

TBkBuffer::TBkBuffer() = default;

TBkBuffer::TBkBuffer(TBkBufferRemovedEvent onRemoved) : OnRemoved(std::move(onRemoved)) {}

TBkBuffer::~TBkBuffer() { Clear(); }

void TBkBuffer::CheckAppend(std::int32_t count) const {
    // Subtracting from the maximum avoids the overflow that FSize + count could cause; count must
    // be zero or more.
    EBkTooMuchDataInBuffer::RaiseIf(std::numeric_limits<std::int32_t>::max() - count < FSize,
                                    RSTooMuchDataInBuffer);
}

void TBkBuffer::CheckCount(std::int32_t count) const {
    if (count > FSize)
        EBkNotEnoughDataInBuffer::Raise(std::string(RSNotEnoughDataInBuffer) + " (" +
                                        std::to_string(count) + "/" + std::to_string(FSize) +
                                        ")");
}

void TBkBuffer::Append(TBkBytes block) {
    const auto n = CheckedCast<std::int32_t>(block.size());
    if (n == 0) return;
    CheckAppend(n);
    if (FSize == 0) {
        FHead = 0;
        FStorage = std::move(block);
        FSize = n;
        FRoom = n;
        return;
    }
    Append(block.data(), n);
}

// data must not point into this buffer, since compacting or growing can move the bytes before they
// are copied.
void TBkBuffer::Append(const std::uint8_t* data, std::int32_t count) {
    if (count <= 0) return;
    CheckAppend(count);
    if (FSize == 0) {
        FHead = 0;
        FStorage.assign(data, data + count);
        FSize = count;
        FRoom = count;
        return;
    }
    Compact(false);
    if (count > CheckedSub(CheckedSub(FRoom, FSize), FHead)) {
        // With 100 bytes queued in a room of 100, adding 50 gives 100 + 50 + 2048 = 2198, so small
        // appends that follow need no reallocation.
        FRoom = CheckedAdd(CheckedAdd(FSize, count), SlackBytes);
        FStorage.reserve(static_cast<std::size_t>(FRoom));
    }
    FStorage.insert(FStorage.end(), data, data + count);
    FSize = CheckedAdd(FSize, count);
}

std::int32_t TBkBuffer::Find(const TBkBytes& terminator, std::int32_t start) const {
    return Find(std::string_view(reinterpret_cast<const char*>(terminator.data()), terminator.size()),
                start);
}

std::int32_t TBkBuffer::Find(std::string_view terminator, std::int32_t start) const {
    if (FSize <= 0) return -1;
    EBkException::RaiseIf(terminator.empty(), RSBufferMissingTerminator);
    EBkException::RaiseIfOutOfRange(start, 0, FSize - 1, RSBufferInvalidStartPos);
    const auto length = CheckedCast<std::int32_t>(terminator.size());
    // Last index where the terminator still fits: 8 for 10 queued bytes and a terminator of 2. It
    // also bounds memchr, so memcmp never reads past the queued bytes.
    const std::int32_t last = FSize - length;
    if (last < start) return -1;
    const std::uint8_t* front = FStorage.data() + FHead;
    const auto first = static_cast<std::uint8_t>(terminator[0]);
    for (std::int32_t p = start; p <= last; ++p) {
        const void* hit = std::memchr(front + p, first, static_cast<std::size_t>(last - p + 1));
        if (hit == nullptr) return -1;
        p = static_cast<std::int32_t>(static_cast<const std::uint8_t*>(hit) - front);
        if (std::memcmp(front + p, terminator.data(), terminator.size()) == 0) return p;
    }
    return -1;
}

void TBkBuffer::ExtractBytes(TBkBytes& destination, std::int32_t count, bool append) {
    if (count == -1) count = FSize;
    if (count <= 0) return;
    CheckCount(count);
    std::size_t at = 0;
    if (append) {
        at = destination.size();
        destination.resize(CheckedAdd(at, static_cast<std::size_t>(count)));
    } else if (destination.size() < static_cast<std::size_t>(count)) {
        // A longer destination keeps its length and its bytes after count.
        destination.resize(static_cast<std::size_t>(count));
    }
    std::memcpy(destination.data() + at, FStorage.data() + FHead, static_cast<std::size_t>(count));
    Remove(count);
}

std::string TBkBuffer::ExtractText(std::int32_t count) {
    if (count == -1) count = FSize;
    if (count < 1) return {};
    CheckCount(count);
    std::string text(reinterpret_cast<const char*>(FStorage.data() + FHead),
                     static_cast<std::size_t>(count));
    Remove(count);
    return text;
}

void TBkBuffer::ExtractToStream(TStream& stream, std::int32_t count) {
    if (count == -1) count = FSize;
    if (count < 0) throw ERangeError("Negative byte count");
    // Brings the front to index 0, which is why the write below can start at FStorage.data().
    Compact(true);
    CheckCount(count);
    if (count > 0) stream.WriteBuffer(FStorage.data(), count);
    Remove(count);
}

void TBkBuffer::Remove(std::int32_t count) {
    if (count < 0) throw ERangeError("Negative byte count");
    if (count >= FSize) {
        Clear();
    } else {
        FHead = CheckedAdd(FHead, count);
        FSize -= count;
        // Waiting until more than 2048 dropped bytes have gathered spreads the cost of the memmove
        // over many small removals.
        if (FHead > SlackBytes) Compact(true);
    }
    // Fires for a count of 0 too, and after the fields are updated, so the listener sees the new
    // state.
    if (OnRemoved) OnRemoved(*this, count);
}

void TBkBuffer::Compact(bool shrink) {
    if (FHead <= 0) return;
    std::memmove(FStorage.data(), FStorage.data() + FHead, static_cast<std::size_t>(FSize));
    FHead = 0;
    FStorage.resize(static_cast<std::size_t>(FSize));
    // A room of 10000 with 500 bytes queued becomes 2548.
    if (shrink && CheckedSub(FRoom, FSize) > SlackBytes) {
        // The vector keeps its allocation: the room is given back to the
        // queue's accounting, and the memory itself when the queue empties.
        FRoom = CheckedAdd(FSize, SlackBytes);
    }
}

void TBkBuffer::Clear() {
    // Swapping with an empty vector releases the allocation, which clear() would keep.
    TBkBytes().swap(FStorage);
    FHead = 0;
    FSize = 0;
    FRoom = 0;
}

}  // namespace blinket
