/*
 * Tests a byte queue that is filled at the back by Append and emptied from the front by Remove and
 * the Extract calls. Find reports positions counted from the current front, so they change with
 * each removal. Head, Size and Capacity show the layout in memory, which lets the tests check when
 * the bytes are moved forward and when storage grows. RemovedLog records the counts reported to
 * the removal handler, and a last test compares long random use with a std::deque.
 */
#include "io/BkBuffer.h"

#include <gtest/gtest.h>

#include <deque>
#include <limits>
#include <random>

#include "io/BkIOExceptions.h"
#include "platform/rtl/MemoryStream.h"

using namespace blinket;

namespace {

TBkBytes Bytes(std::string_view text) { return ToBytes(text); }

// Makes a pattern of 3, 10, 17 and so on, modulo 256. As 7 is odd, it repeats only after 256
// bytes, so data shifted by one byte does not compare equal.
TBkBytes Filled(std::size_t n) {
    TBkBytes block(n);
    for (std::size_t i = 0; i < n; ++i) block[i] = static_cast<std::uint8_t>(i * 7 + 3);
    return block;
}

// Records every OnRemoved report.
struct RemovedLog {
    std::vector<std::int32_t> Counts;
    TBkBufferRemovedEvent Handler() {
        return [this](TBkBuffer&, std::int32_t count) { Counts.push_back(count); };
    }
};

// Reports that nothing was written but does not throw, so the buffer has to notice the short write
// itself.
class FailingStream : public TMemoryStream {
public:
    std::int64_t Write(const void*, std::int64_t) override { return 0; }
};

}  // namespace

TEST(BkBuffer, FindCases) {
    TBkBuffer empty;
    EXPECT_EQ(empty.Find(TBkBytes{}, -5), -1);  // empty buffer: nothing is checked
    EXPECT_EQ(empty.Find("\n", 0), -1);

    TBkBuffer buffer;
    buffer.Append(Bytes("ab\ncd"));
    struct Case {
        const char* Terminator;
        std::int32_t Start;
        std::int32_t Expected;
    };
    // In "ab\ncd" the line break is at 2, and a search that starts at 2 still finds it. "cde"
    // matches up to the end and then runs out of bytes, so the result is -1 and nothing beyond the
    // end is read.
    for (const Case& c : {Case{"\n", 0, 2}, Case{"\n", 2, 2}, Case{"\n", 3, -1}, Case{"cd", 0, 3},
                          Case{"cde", 3, -1}, Case{"abc", 0, -1}, Case{"d", 4, 4}}) {
        EXPECT_EQ(buffer.Find(c.Terminator, c.Start), c.Expected)
            << "terminator '" << c.Terminator << "' from " << c.Start;
    }
    // Five bytes make 0 to 4 the valid starts. The position just past the end, 5, is refused as
    // well.
    for (std::int32_t bad : {-1, 5, 6}) {
        try {
            buffer.Find("\n", bad);
            ADD_FAILURE() << "start " << bad << " accepted";
        } catch (const EBkException& e) {
            EXPECT_EQ(e.Message, "Buffer start position is invalid.");
        }
    }
    try {
        buffer.Find("", 0);
        ADD_FAILURE() << "empty terminator accepted";
    } catch (const EBkException& e) {
        EXPECT_EQ(e.Message, "Buffer terminator must be specified.");
    }
}

TEST(BkBuffer, FindSkipsPartialMatchesAndCountsFromTheFront) {
    TBkBuffer buffer;
    buffer.Append(Bytes("xx\r\r\nyy\r\n"));
    buffer.Remove(1);  // front is now "x\r\r\nyy\r\n"
    // The "\r" at 1 is followed by another "\r", so that match fails. The search has to try again
    // at 2 and not skip past it, or it would miss the pair at 2 and 3.
    EXPECT_EQ(buffer.Find("\r\n", 0), 2);
    EXPECT_EQ(buffer.Find("\r\n", 3), 6);
}

TEST(BkBuffer, ExtractMoreThanQueuedRaisesAndKeepsEverything) {
    RemovedLog log;
    TBkBuffer buffer(log.Handler());
    buffer.Append(Bytes("abc"));
    TBkBytes destination = Bytes("zz");
    try {
        buffer.ExtractBytes(destination, 5, true);
        ADD_FAILURE() << "no exception";
    } catch (const EBkNotEnoughDataInBuffer& e) {
        EXPECT_EQ(e.Message, "Not enough data in buffer. (5/3)");
    }
    // The size is checked before anything is copied, so a failed call leaves the destination and
    // the stream as they were.
    EXPECT_EQ(destination, Bytes("zz"));
    EXPECT_THROW(buffer.ExtractText(4), EBkNotEnoughDataInBuffer);
    TStringStream stream;
    EXPECT_THROW(buffer.ExtractToStream(stream, 4), EBkNotEnoughDataInBuffer);
    EXPECT_EQ(stream.Size(), 0);
    EXPECT_EQ(buffer.ExtractText(), "abc");
    // The three failed calls report nothing; only the final extraction of 3 bytes does.
    EXPECT_EQ(log.Counts, std::vector<std::int32_t>{3});
}

TEST(BkBuffer, ExtractIntoDestination) {
    TBkBuffer buffer;
    buffer.Append(Bytes("abcdef"));
    TBkBytes longer = Bytes("123456789");
    // With false the bytes go to the start of the destination, with true behind what it already
    // holds. A count of -1 takes everything that is queued.
    buffer.ExtractBytes(longer, 2, false);  // over the start, length and tail kept
    EXPECT_EQ(longer, Bytes("ab3456789"));
    TBkBytes shorter = Bytes("1");
    buffer.ExtractBytes(shorter, 2, false);  // lengthened to the count
    EXPECT_EQ(shorter, Bytes("cd"));
    TBkBytes appended = Bytes("12");
    buffer.ExtractBytes(appended, -1, true);
    EXPECT_EQ(appended, Bytes("12ef"));
    EXPECT_EQ(buffer.Size(), 0);
    TBkBytes untouched = Bytes("q");
    buffer.ExtractBytes(untouched, -1, false);  // nothing queued: no change at all
    buffer.ExtractBytes(untouched, 0, true);
    EXPECT_EQ(untouched, Bytes("q"));
}

TEST(BkBuffer, EmptyExtractionsFireNothingButAStreamExtractionReportsZero) {
    RemovedLog log;
    TBkBuffer buffer(log.Handler());
    EXPECT_EQ(buffer.ExtractText(-1), "");
    EXPECT_EQ(buffer.ExtractText(0), "");
    EXPECT_TRUE(log.Counts.empty());
    TStringStream stream;
    buffer.ExtractToStream(stream, 0);
    // The stream form reports even a count of 0, unlike the text form above, so a handler must be
    // ready for zero.
    EXPECT_EQ(log.Counts, std::vector<std::int32_t>{0});
}

TEST(BkBuffer, RemovePastTheEndEmptiesAndReportsTheAskedCount) {
    RemovedLog log;
    TBkBuffer buffer(log.Handler());
    buffer.Append(Bytes("abc"));
    buffer.Remove(10);
    EXPECT_EQ(buffer.Size(), 0);
    EXPECT_EQ(buffer.Capacity(), 0);
    EXPECT_EQ(buffer.Head(), 0);
    // The handler receives the 10 that were asked for, not the 3 that were there, so reports
    // cannot simply be added up to get the bytes removed.
    EXPECT_EQ(log.Counts, std::vector<std::int32_t>{10});
}

TEST(BkBuffer, FrontIsCompactedOnlyOncePastTheSlack) {
    TBkBuffer buffer;
    buffer.Append(Filled(10000));
    buffer.Remove(2048);
    EXPECT_EQ(buffer.Head(), 2048);  // consuming from the front only moves the head
    EXPECT_EQ(buffer.Capacity(), 10000);
    // One byte more takes the head to 2049, past the slack, so the remaining 7951 bytes are moved
    // to the start of the storage.
    buffer.Remove(1);
    EXPECT_EQ(buffer.Head(), 0);
    EXPECT_EQ(buffer.Size(), 10000 - 2049);
    EXPECT_LE(buffer.Capacity(), buffer.Size() + TBkBuffer::SlackBytes);
    TBkBytes rest;
    buffer.ExtractBytes(rest);
    const TBkBytes all = Filled(10000);
    // Compares with the original from offset 2049 onwards, to show that the move kept the content
    // and order.
    EXPECT_TRUE(std::equal(rest.begin(), rest.end(), all.begin() + 2049));
}

TEST(BkBuffer, FirstBlockIsTakenOverAndGrowthAddsSlack) {
    TBkBuffer buffer;
    buffer.Append(Filled(100));
    // The capacity equals the block's size, so the first append adds no slack.
    EXPECT_EQ(buffer.Capacity(), 100);
    buffer.Remove(10);
    buffer.Append(Filled(50));  // compacts first, then grows by the slack
    EXPECT_EQ(buffer.Head(), 0);
    EXPECT_EQ(buffer.Size(), 140);
    // 90 bytes remained and 50 came, making 140, which no longer fits in 100. The slack added on
    // top lets the next block of exactly that size fit without another allocation.
    EXPECT_EQ(buffer.Capacity(), 140 + TBkBuffer::SlackBytes);
    buffer.Append(Filled(TBkBuffer::SlackBytes));  // fits without growing
    EXPECT_EQ(buffer.Capacity(), 140 + TBkBuffer::SlackBytes);
}

TEST(BkBuffer, AppendLimitCheck) {
    TBkBuffer buffer;
    buffer.Append(Filled(10));
    const std::int32_t max = std::numeric_limits<std::int32_t>::max();
    // 10 + (max - 10) is exactly the largest size and is allowed; one byte more is not.
    // CheckAppend only tests the count, so no such block has to exist.
    EXPECT_NO_THROW(buffer.CheckAppend(max - 10));
    try {
        buffer.CheckAppend(max - 9);
        ADD_FAILURE() << "no exception";
    } catch (const EBkTooMuchDataInBuffer& e) {
        EXPECT_EQ(e.Message, "Too much data in buffer.");
    }
    EXPECT_EQ(buffer.Size(), 10);
}

TEST(BkBuffer, ExtractToStreamWritesAndAFailingStreamKeepsTheBytes) {
    RemovedLog log;
    TBkBuffer buffer(log.Handler());
    buffer.Append(Bytes("hello world"));
    buffer.Remove(6);
    TStringStream stream;
    buffer.ExtractToStream(stream, 3);
    EXPECT_EQ(stream.DataString(), "wor");
    FailingStream failing;
    EXPECT_THROW(buffer.ExtractToStream(failing, -1), EInOutError);
    // The failed write must not consume anything: "ld" is still queued, and the log has no entry
    // between the 3 and the 2.
    EXPECT_EQ(buffer.ExtractText(), "ld");
    EXPECT_EQ(log.Counts, (std::vector<std::int32_t>{6, 3, 2}));
}

// Random appends and extractions against a reference queue: the order and
// content of bytes survive every compaction, growth and shrink.
TEST(BkBuffer, BehavesAsAQueueAcrossCompactions) {
    // The fixed seed gives the same sequence on every run, so a failure can be repeated.
    std::mt19937 random(1234);
    TBkBuffer buffer;
    std::deque<std::uint8_t> reference;
    std::uint8_t next = 0;
    for (int step = 0; step < 3000; ++step) {
        if (random() % 2 == 0) {
            TBkBytes block(random() % 3000);
            // Wraps from 255 to 0, so the values keep running on across blocks and a lost or
            // swapped byte shows up.
            for (auto& b : block) b = next++;
            reference.insert(reference.end(), block.begin(), block.end());
            // The block is copied to the reference first, because its content may not be used
            // after the move.
            buffer.Append(std::move(block));
        } else {
            // The + 1 lets a step take everything, which reaches the empty state, and avoids a
            // division by zero when nothing is queued.
            const auto count = static_cast<std::int32_t>(random() % (reference.size() + 1));
            TBkBytes out;
            buffer.ExtractBytes(out, count, true);
            ASSERT_EQ(out.size(), static_cast<std::size_t>(count));
            for (std::uint8_t b : out) {
                ASSERT_EQ(b, reference.front());
                reference.pop_front();
            }
        }
        ASSERT_EQ(buffer.Size(), static_cast<std::int32_t>(reference.size()));
        // The queued bytes have to lie inside the storage after every step, whatever was moved or
        // resized.
        ASSERT_LE(buffer.Head() + buffer.Size(), buffer.Capacity());
        if (buffer.Size() == 0) {
            // An emptied buffer gives its storage back and does not keep it for the next append.
            ASSERT_EQ(buffer.Capacity(), 0);
        }
    }
}
