/*
 * Drives the reading side of an IO handler with scripted arrivals, silences and a closing peer, on
 * a fake clock, so that time-outs take no real time. The cases go from single lines through
 * captured blocks of lines to bodies read into a stream, then deadlines, and finally bytes,
 * integers and echoed input. Most check two things together: what the call returns or raises, and
 * which bytes stay queued for the next call. That second half matters because reads share one
 * queue, and a failed read must not lose what has already arrived.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "io/BkIOExceptions.h"
#include "platform/rtl/MemoryStream.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;
using namespace blinket::test;

TEST(BkIOHandlerReadLine, CarriageReturnsAndTerminators) {
    // Each string in Arrivals is one receive, so a case can split a line or its terminator
    // anywhere. Left is what must stay queued behind the line.
    struct Case {
        std::vector<std::string> Arrivals;
        std::string Terminator;
        std::string Expected;
        std::string Left;
    };
    // An empty terminator means a line feed with one carriage return before it removed:
    // "abc\r\r\n" keeps the first of its two. A carriage return inside a line stays, and with
    // "\r\n" given, just those two bytes go.
    const std::vector<Case> cases = {
        {{"abc\r\n"}, "", "abc", ""},
        {{"abc\r\r\n"}, "", "abc\r", ""},
        {{"abc\n"}, "\n", "abc", ""},
        {{"\r\n"}, "", "", ""},
        {{"a\rb\n"}, "", "a\rb", ""},
        {{"ab", "c\r", "\nrest"}, "", "abc", "rest"},
        {{"ab\r\r\n"}, "\r\n", "ab\r", ""},
        {{"ab\r", "\nx"}, "\r\n", "ab", "x"},  // terminator split across receives
        {{"one||two"}, "||", "one", "two"},
    };
    for (const Case& c : cases) {
        TScriptedIOHandler handler;
        for (const auto& a : c.Arrivals) handler.Arrive(a);
        EXPECT_EQ(handler.ReadLine(c.Terminator), c.Expected) << c.Arrivals[0];
        EXPECT_EQ(handler.Queued(), c.Left) << c.Arrivals[0];
        EXPECT_FALSE(handler.LastLineSplit());
        EXPECT_FALSE(handler.LastLineTimedOut());
    }
}

TEST(BkIOHandlerReadLine, MaximumLengthInBothActions) {
    {
        TScriptedIOHandler handler;
        handler.MaxLineLength = 4;
        // The limit is inclusive and leaves out the line feed: four bytes pass, five raise.
        handler.Arrive("abcd\nabcde\n");
        EXPECT_EQ(handler.ReadLine(), "abcd");
        try {
            handler.ReadLine();
            ADD_FAILURE() << "no exception";
        } catch (const EBkReadLnMaxLineLengthExceeded& e) {
            EXPECT_EQ(e.Message, "Max line length exceeded.");
        }
        EXPECT_EQ(handler.Queued(), "abcde\n");  // the bytes stay queued
    }
    {
        TScriptedIOHandler handler;
        handler.MaxLineLength = 4;
        handler.MaxLineAction = maSplit;
        handler.Arrive("abcde\n");
        // When splitting, the first four bytes come back as a line with the flag set. The rest
        // follows as the next line, and the flag is cleared again.
        EXPECT_EQ(handler.ReadLine(), "abcd");
        EXPECT_TRUE(handler.LastLineSplit());
        EXPECT_EQ(handler.ReadLine(), "e");
        EXPECT_FALSE(handler.LastLineSplit());
    }
    for (TBkMaxLineAction action : {maException, maSplit}) {
        // Five bytes and no line end: decided without waiting for more.
        TScriptedIOHandler handler;
        handler.MaxLineLength = 4;
        handler.MaxLineAction = action;
        handler.Arrive("abcde").Arrive("never read\n");
        if (action == maException)
            EXPECT_THROW(handler.ReadLine(), EBkReadLnMaxLineLengthExceeded);
        else
            EXPECT_EQ(handler.ReadLine(), "abcd");
        // One receive shows that the second arrival was not waited for: five bytes without a line
        // end are already over the limit of four.
        EXPECT_EQ(handler.Fills, 1);
    }
    {
        // The default limit counts the CR: 16384 bytes + LF pass, + CR LF do not.
        TScriptedIOHandler handler;
        const std::string full(16384, 'x');
        handler.Arrive(full + "\n" + full + "\r\n");
        EXPECT_EQ(handler.ReadLine(), full);
        // The carriage return makes it 16,385 bytes. As the failed read consumes nothing, the same
        // line can be read below once the limit is gone.
        EXPECT_THROW(handler.ReadLine(), EBkReadLnMaxLineLengthExceeded);
        handler.MaxLineLength = 0;  // no limit
        EXPECT_EQ(handler.ReadLine(), full);
    }
}

TEST(BkIOHandlerReadLine, TimeOutForms) {
    {
        // Explicit time-out: empty line, flag set, nothing consumed.
        TScriptedIOHandler handler;
        handler.Arrive("ab").Silence();
        EXPECT_EQ(handler.ReadLine(BkLF, 100), "");
        EXPECT_TRUE(handler.LastLineTimedOut());
        EXPECT_EQ(handler.Queued(), "ab");
    }
    {
        // Bytes keep trickling in but no line end comes within the time-out.
        TScriptedIOHandler handler;
        // Each gap of 60 ms is within the 100, but together they make 120: the time-out is for the
        // whole line and does not start anew with each arrival.
        handler.Arrive("a", 60).Arrive("b", 60).Arrive("c\n");
        EXPECT_EQ(handler.ReadLine(BkLF, 100), "");
        EXPECT_TRUE(handler.LastLineTimedOut());
        EXPECT_EQ(handler.Queued(), "ab");
        // The next call has a time-out of its own and goes on from the bytes left in the queue.
        EXPECT_EQ(handler.ReadLine(BkLF, 100), "abc");
        EXPECT_FALSE(handler.LastLineTimedOut());
    }
    {
        // The default time-out raises.
        TScriptedIOHandler handler;
        // Without a time-out argument ReadLine takes this one, and running out raises instead of
        // returning an empty line.
        handler.ReadTimeout = 100;
        handler.Silence();
        try {
            handler.ReadLine();
            ADD_FAILURE() << "no exception";
        } catch (const EBkReadTimeout& e) {
            EXPECT_EQ(e.Message, "Read Timeout");
        }
    }
    {
        // No limit: waits through any number of partial arrivals.
        TScriptedIOHandler handler;
        handler.Arrive("a", 100000).Arrive("b", 100000).Arrive("\n");
        EXPECT_EQ(handler.ReadLine(BkLF, BkTimeoutInfinite), "ab");
    }
}

TEST(BkIOHandlerReadLine, PeerCloseWithAPartialLineQueued) {
    TScriptedIOHandler handler;
    handler.Arrive("whole\nabc").PeerCloses();
    // The whole line is handed out even though the close follows in the script; only the read that
    // needs more bytes raises.
    EXPECT_EQ(handler.ReadLine(), "whole");
    try {
        handler.ReadLine();
        ADD_FAILURE() << "no exception";
    } catch (const EBkConnClosedGracefully& e) {
        EXPECT_EQ(e.Message, "Connection Closed Gracefully.");
    }
    // The partial line outlives the close. Reading a line raises again each time, but the bytes
    // can still be taken out as plain text.
    EXPECT_EQ(handler.Queued(), "abc");
    EXPECT_FALSE(handler.IsOpen());
    EXPECT_THROW(handler.ReadLine(), EBkConnClosedGracefully);
    EXPECT_EQ(handler.TakeInputText(), "abc");
    EXPECT_FALSE(handler.IsConnected());
}

TEST(BkIOHandlerCapture, LimitDelimiterAndMessageMode) {
    {
        TScriptedIOHandler handler;
        // A limit of 2 lets three lines through, as the next block shows; here the fourth one
        // raises, and the three stored before it stay in the list.
        handler.CaptureLineLimit = 2;
        handler.Arrive("1\n2\n3\n4\n\n");
        TStringList lines;
        std::int32_t count = -1;
        try {
            handler.CaptureLines(&lines, count, "", false);
            ADD_FAILURE() << "no exception";
        } catch (const EBkMaxCaptureLineExceeded& e) {
            EXPECT_EQ(e.Message, "Maximum number of line allowed exceeded");
        }
        EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"1", "2", "3"}));
    }
    {
        TScriptedIOHandler handler;
        handler.CaptureLineLimit = 2;
        handler.Arrive("1\n2\n3\n\nafter\n");
        TStringList lines;
        std::int32_t count = -1;
        handler.CaptureLines(&lines, count, "", false);
        // The empty line that ends the capture is consumed but neither stored nor counted.
        EXPECT_EQ(count, 3);
        EXPECT_EQ(handler.ReadLine(), "after");  // the delimiter line was consumed
    }
    {
        TScriptedIOHandler handler;
        // In message mode a line that starts with two dots loses one of them. A single dot is an
        // ordinary line here, because the delimiter is the empty line.
        handler.Arrive("..\r\n...\r\n.\r\n..x\r\n\r\n");
        TStringList lines;
        handler.CaptureLines(&lines, "", true);
        EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{".", "..", ".", ".x"}));
    }
    {
        TScriptedIOHandler handler;
        // The delimiter is compared with the line as it arrived: ".." does not end the capture
        // although it is stored as ".", and the real "." after it does.
        handler.Arrive("..\n.\nleft\n");
        TStringList lines;
        std::int32_t count = 0;
        handler.CaptureLines(&lines, count, ".", true);
        EXPECT_EQ(lines.ToVector(), std::vector<std::string>{"."});
        EXPECT_EQ(count, 1);
    }
}

TEST(BkIOHandlerCapture, IntoAStreamAndIntoNothing) {
    TScriptedIOHandler handler;
    handler.Arrive("Host: a\nAccept: b\n\n");
    TStringStream stream;
    std::int32_t count = 0;
    handler.CaptureLines(&stream, count, "", true);
    // Lines are written with CR LF whatever ended them on arrival, and the delimiter line is left
    // out.
    EXPECT_EQ(stream.DataString(), "Host: a\r\nAccept: b\r\n");
    EXPECT_EQ(count, 2);
    try {
        // The cast picks the overload that takes a list, as a bare nullptr would not say which one
        // is meant. A missing destination is refused with an exception.
        handler.CaptureLines(static_cast<TStrings*>(nullptr));
        ADD_FAILURE() << "no exception";
    } catch (const EBkObjectTypeNotSupported& e) {
        EXPECT_EQ(e.Message, "Object type not supported.");
    }
}

TEST(BkIOHandlerCapture, ReportsReadWorkInOneBracket) {
    TScriptedIOHandler handler;
    std::vector<std::string> events;
    // The three callbacks write to one list, so the order of the events is checked along with
    // their numbers.
    handler.OnWorkBegin = [&](TBkComponent*, TBkWorkMode, std::int32_t max) {
        events.push_back("begin " + std::to_string(max));
    };
    handler.OnWork = [&](TBkComponent*, TBkWorkMode, std::int32_t count) {
        events.push_back("work " + std::to_string(count));
    };
    handler.OnWorkEnd = [&](TBkComponent*, TBkWorkMode) { events.push_back("end"); };
    handler.Arrive("ab\ncd\n\n");
    TStringList lines;
    handler.CaptureLines(&lines, "", false);
    // The counts are running totals of the bytes taken, line ends included: 3, then 6, then 7 with
    // the delimiter's line feed. One begin and one end enclose the whole capture, not each line.
    EXPECT_EQ(events, (std::vector<std::string>{"begin 0", "work 3", "work 6", "work 7", "end"}));
    events.clear();
    handler.Arrive("x\n").PeerCloses();
    EXPECT_THROW(handler.CaptureLines(&lines, "", false), EBkConnClosedGracefully);
    // The end is reported even when the capture is cut off by an exception, and the count starts
    // from zero again.
    EXPECT_EQ(events, (std::vector<std::string>{"begin 0", "work 2", "end"}));
}

namespace {
// Remembers the largest size the stream was ever given.
class SizeWatchStream : public TMemoryStream {
public:
    void SetSize(std::int64_t size) override {
        Largest = std::max(Largest, size);
        TMemoryStream::SetSize(size);
    }
    // Growth through a write is watched as well as an explicit size, so neither way of enlarging
    // the stream goes unseen.
    std::int64_t Write(const void* buffer, std::int64_t count) override {
        const std::int64_t written = TMemoryStream::Write(buffer, count);
        Largest = std::max(Largest, Size());
        return written;
    }
    // Only ever rises, so cutting the stream back afterwards does not hide that it was larger.
    std::int64_t Largest = 0;
};
}  // namespace

TEST(BkIOHandlerReadIntoStream, ShortBodiesKeepWhatArrived) {
    {
        // Four of ten bytes, then the peer closes: exactly those four remain,
        // after the stream's earlier content up to its position.
        TScriptedIOHandler handler;
        handler.Arrive("ab").Arrive("cd").PeerCloses();
        TStringStream stream("XYZ-old-tail-content");
        // Reading starts at the position and not at the end: XYZ stays, four bytes follow, and the
        // old tail is cut off, leaving seven characters.
        stream.SetPosition(3);
        EXPECT_THROW(handler.ReadIntoStream(stream, 10), EBkConnClosedGracefully);
        EXPECT_EQ(stream.DataString(), "XYZabcd");
    }
    {
        // Until closed: the close ends it normally.
        TScriptedIOHandler handler;
        handler.Arrive("head").Arrive("er and body").PeerCloses();
        handler.ReadLine(BkLF, 0);  // queue "head" first
        TStringStream stream;
        // A count of -1 with the flag set reads until the peer closes. Bytes already queued come
        // first, so "head" and "er and body" join up.
        handler.ReadIntoStream(stream, -1, true);
        EXPECT_EQ(stream.DataString(), "header and body");
    }
    {
        // A time-out cuts the body short; what came is kept.
        TScriptedIOHandler handler;
        handler.ReadTimeout = 100;
        handler.Arrive("abc").Silence();
        TStringStream stream;
        EXPECT_THROW(handler.ReadIntoStream(stream, 8), EBkReadTimeout);
        EXPECT_EQ(stream.DataString(), "abc");
    }
    {
        // Length prefix, and bytes beyond the count stay queued.
        TScriptedIOHandler handler;
        // The length is given because the text begins with zero bytes, which would end a C string
        // at once. The four bytes are a big-endian 3, read as the count when the call is given
        // none.
        handler.Arrive(std::string("\0\0\0\3", 4) + "abcdef");
        TStringStream stream;
        handler.ReadIntoStream(stream);
        EXPECT_EQ(stream.DataString(), "abc");
        EXPECT_EQ(handler.Queued(), "def");
    }
}

TEST(BkIOHandlerReadIntoStream, AHugeAnnouncedLengthReservesNoMemory) {
    TScriptedIOHandler handler;
    handler.ReadTimeout = 100;
    handler.Arrive("body").Silence();
    SizeWatchStream stream;
    // Two billion bytes are announced and four arrive. The stream may grow with what is received,
    // by a buffer at a time, but not to the announced size.
    EXPECT_THROW(handler.ReadIntoStream(stream, 2000000000), EBkReadTimeout);
    EXPECT_EQ(stream.DataString(), "body");
    EXPECT_LE(stream.Largest, handler.RecvBufferSize + 4);
}

TEST(BkIOHandlerReadIntoStreamKeeping, KeepsTheCapAndDropsTheRest) {
    // Count is the length of the body, or -1 for until closed, and Keep the cap on what reaches
    // the stream. Bytes of the body beyond the cap are still consumed, so Left begins right after
    // the body.
    struct Case {
        const char* Name;
        std::int64_t Count;
        std::int32_t Keep;
        std::vector<std::string> Arrivals;
        bool PeerCloses;
        std::string Kept;
        std::string Left;
        bool ClosedEarly;
    };
    // In the first case ten bytes are taken, of which "abcd" is kept and "efghij" dropped, leaving
    // "rest" queued. A close is a normal end when reading until closed, but raises when a known
    // length has not been reached; what came before it is kept all the same.
    const std::vector<Case> cases = {
        {"a known length, cut at the cap", 10, 4, {"abcdef", "ghijrest"}, false, "abcd", "rest", false},
        {"a body shorter than the cap", 3, 64, {"abcrest"}, false, "abc", "rest", false},
        {"until closed, cut at the cap", -1, 3, {"abc", "defg"}, true, "abc", "", false},
        {"until closed, bytes with the close", -1, 64, {"ab"}, true, "ab", "", false},
        {"closed before the length", 10, 64, {"abcd"}, true, "abcd", "", true},
        {"nothing kept", 5, 0, {"abcdefg"}, false, "", "fg", false},
    };
    for (const Case& c : cases) {
        TScriptedIOHandler handler;
        for (const auto& a : c.Arrivals) handler.Arrive(a);
        if (c.PeerCloses) handler.PeerCloses();
        TStringStream stream;
        if (c.ClosedEarly)
            EXPECT_THROW(handler.ReadIntoStreamKeeping(stream, c.Count, c.Keep), EBkConnClosedGracefully) << c.Name;
        else
            handler.ReadIntoStreamKeeping(stream, c.Count, c.Keep);
        EXPECT_EQ(stream.DataString(), c.Kept) << c.Name;
        EXPECT_EQ(handler.Queued(), c.Left) << c.Name;
    }
}

TEST(BkIOHandlerReadIntoStreamKeeping, ABodyOfAnyLengthCostsNoMoreThanTheCap) {
    // 4 MiB in socket-sized pieces: neither the stream nor the queue grows with it.
    TScriptedIOHandler handler;
    const std::string body(4 << 20, 'x');
    handler.Stream(body, {16384, 32768, 1000});
    SizeWatchStream stream;
    std::int32_t largestQueue = 0;
    handler.OnWork = [&](TBkComponent*, TBkWorkMode, std::int32_t) {
        // Capacity and not the number of queued bytes, since it is the memory held that must not
        // grow with the body.
        largestQueue = std::max(largestQueue, handler.Inbound()->Capacity());
    };
    handler.ReadIntoStreamKeeping(stream, static_cast<std::int64_t>(body.size()), 1000);
    EXPECT_EQ(stream.DataString(), body.substr(0, 1000));
    // Exactly the cap: the stream did not even for a moment hold more and get cut back.
    EXPECT_EQ(stream.Largest, 1000);
    EXPECT_GT(largestQueue, 0);  // watched on every removal
    EXPECT_LE(largestQueue, 2 * handler.RecvBufferSize);
}

TEST(BkIOHandlerReadDeadline, AWholeExchangeEndsAtItsDeadlineWhateverArrivesBefore) {
    TScriptedIOHandler handler;
    const std::uint32_t start = handler.Clock;
    handler.SetReadDeadline(1000);
    // The line arrives at 600 ms together with the start of the next, leaving 400 ms of the
    // deadline for the second read.
    handler.Arrive("GET / HTTP/1.1\r\nHo", 600).Silence();
    EXPECT_EQ(handler.ReadLine(), "GET / HTTP/1.1");
    // The wait for the rest gets what is left of the deadline, not a time-out of its own.
    EXPECT_THROW(handler.ReadLine(), EBkReadTimeout);
    EXPECT_EQ(handler.Clock - start, 1000u);
    // Past it, a wait ends at once; cleared, waits take ReadTimeout again.
    handler.Silence();
    EXPECT_THROW(handler.ReadLine(), EBkReadTimeout);
    // The clock has not moved since the deadline passed, so the read did not wait at all.
    EXPECT_EQ(handler.Clock - start, 1000u);
    handler.SetReadDeadline(0);
    handler.ReadTimeout = 50;
    handler.Silence();
    EXPECT_THROW(handler.ReadLine(), EBkReadTimeout);
    // With the deadline cleared by 0, the wait takes the 50 ms of ReadTimeout: 1000 + 50.
    EXPECT_EQ(handler.Clock - start, 1050u);
}

TEST(BkIOHandlerReadIntoStreamKeeping, WithProgressTheDeadlineLimitsEachStepNotTheWhole) {
    // A deadline of 1000 ms and steps of 10 bytes: arrivals as (bytes, ms after
    // the one before), then silence. ClosedAt: the fake time of the time-out
    // (0: the 40 bytes came whole).
    struct Case {
        const char* Name;
        std::int32_t Progress;
        std::vector<std::pair<std::string, std::uint32_t>> Arrivals;
        std::uint32_t ClosedAt;
    };
    const std::string ten(10, 'x');
    // Each full step of 10 bytes sets the deadline to 1000 ms from then. A burst at 100 ms
    // therefore ends at 1100. In the split case the step at 500 allows until 1500; five bytes come
    // at 1100, but the other five would come at 1700. With a Progress of 0 nothing moves the
    // deadline.
    const std::vector<Case> cases = {
        {"steady steps, 3.6 s in all", 10, {{ten, 900}, {ten, 900}, {ten, 900}, {ten, 900}}, 0},
        {"a step that only just makes it", 10, {{ten, 999}, {ten, 999}, {ten, 999}, {ten, 999}}, 0},
        {"one burst, then a stall", 10, {{ten + ten, 100}}, 1100},
        {"a step split in two, the second half late", 10, {{ten, 500}, {"xxxxx", 600}, {"xxxxx", 600}}, 1500},
        {"a trickle: one byte every 300 ms never makes a step", 10,
         {{"x", 300}, {"x", 300}, {"x", 300}, {"x", 300}}, 1000},
        {"without steps the deadline is for the whole", 0, {{ten, 900}, {ten, 900}}, 1000},
    };
    for (const Case& c : cases) {
        TScriptedIOHandler handler;
        const std::uint32_t start = handler.Clock;
        handler.SetReadDeadline(1000);
        for (const auto& [bytes, delay] : c.Arrivals) handler.Arrive(bytes, delay);
        handler.Silence();
        TStringStream stream;
        if (c.ClosedAt == 0) {
            // The cap of 64 is above the 40 bytes asked for, so nothing is dropped and the cases
            // differ in timing alone.
            handler.ReadIntoStreamKeeping(stream, 40, 64, c.Progress);
            EXPECT_EQ(stream.DataString(), std::string(40, 'x')) << c.Name;
        } else {
            EXPECT_THROW(handler.ReadIntoStreamKeeping(stream, 40, 64, c.Progress), EBkReadTimeout) << c.Name;
            EXPECT_EQ(handler.Clock - start, c.ClosedAt) << c.Name;
        }
    }
}

TEST(BkIOHandlerCapture, ByteLimitCountsTheLinesStored) {
    TScriptedIOHandler handler;
    // Counts the text of the lines without their line ends, and the limit is inclusive: 3 + 3 = 6
    // passes, 3 + 4 = 7 raises.
    handler.CaptureByteLimit = 6;
    handler.Arrive("abc\r\ndef\r\n\r\n");
    TStringList lines;
    handler.CaptureLines(&lines, "", false);
    EXPECT_EQ(lines.ToVector(), (std::vector<std::string>{"abc", "def"}));  // just inside
    // The first capture used up the whole limit, and "abc" must fit again, so the count starts
    // afresh with each capture.
    handler.Arrive("abc\r\ndefg\r\n\r\n");
    lines.Clear();
    try {
        handler.CaptureLines(&lines, "", false);
        ADD_FAILURE() << "no exception";
    } catch (const EBkMaxCaptureLineExceeded& e) {
        EXPECT_EQ(e.Message, "Maximum size of lines allowed exceeded");
    }
}

TEST(BkIOHandlerRead, BytesCharsAndIntegers) {
    TScriptedIOHandler handler;
    handler.Arrive(std::string("\x01\x02\x03\x04\x01\x02\x03\x04", 8) + "Zrest").Arrive("more");
    // The same four bytes are read twice: true takes the highest byte first, as on the network,
    // and false the lowest first.
    EXPECT_EQ(handler.ReadInteger(true), 0x01020304);
    EXPECT_EQ(handler.ReadInteger(false), 0x04030201);
    EXPECT_EQ(handler.ReadChar(), 'Z');
    TBkBytes block = ToBytes(">");
    // Appends after the ">" already there. The six bytes are "rest" and the first two of the next
    // arrival, which leaves "re" queued.
    handler.ReadBytes(block, 6, true);  // needs a second arrival
    EXPECT_EQ(BytesToString(block), ">restmo");
    handler.ReadBytes(block, -1, false);  // whatever is there, over the start
    EXPECT_EQ(BytesToString(block), "reestmo");  // "re" over ">r", length kept
}

TEST(BkIOHandlerRead, UntilClosedNonEmptyAndEchoed) {
    {
        TScriptedIOHandler handler;
        // A silent spell in the middle does not end the reading; only the close does.
        handler.Arrive("a").Silence().Arrive("b").PeerCloses();
        EXPECT_EQ(handler.ReadUntilClosed(), "ab");
        EXPECT_EQ(handler.ReadUntilClosed(), "");  // closed: never raises
    }
    {
        TScriptedIOHandler handler;
        handler.Arrive("  \n\t\n  word  \n");
        // The argument is the number of lines tried. The first two hold nothing but blanks, so the
        // result is empty; the next call goes on with the third line and returns it trimmed.
        EXPECT_EQ(handler.ReadNonEmptyLine(2), "");
        EXPECT_EQ(handler.ReadNonEmptyLine(5), "word");
    }
    {
        TScriptedIOHandler handler;
        handler.Arrive("ab\bc\tx\x1b\r\n");
        // The backspace removes the b and echoes "\b \b" to wipe it from the screen. The tab
        // becomes two spaces, reaching the next multiple of 4 after "ac", and the escape character
        // is neither kept nor echoed.
        EXPECT_EQ(handler.ReadEchoedLine("", true, 4), "ac  x");
        EXPECT_EQ(handler.AllSent(), "ab\b \bc  x\r\n");
    }
    {
        TScriptedIOHandler handler;
        handler.Arrive("secret\n");
        // The mask is echoed in place of each character kept. With a last argument of 3 four
        // characters are taken, and the remaining two are dropped without an echo.
        EXPECT_EQ(handler.ReadEchoedLine("*", true, 8, 3), "secr");
        EXPECT_EQ(handler.AllSent(), "****\r\n");
    }
}
