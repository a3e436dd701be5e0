/*
 * Checks what the handler's writing calls put on the wire and how the output is cut into sends.
 * Without an open write buffer a write goes out directly; with one it collects until a threshold
 * is reached or the buffer is closed. Sends shows the separate pieces and AllSent joins them, so a
 * test uses the first where grouping matters and the second where just the bytes do.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "io/BkIOExceptions.h"
#include "platform/rtl/MemoryStream.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;
using namespace blinket::test;

using Sends = std::vector<std::string>;

// A write that reaches the threshold sends one block of exactly 10 bytes, even if more than 10
// remain: 25 leaves 15, and two more bytes make 17, of which 10 go and 7 stay.
TEST(BkIOHandlerWrite, ThresholdFlushesExactlyThatMany) {
    TScriptedIOHandler handler;
    handler.OpenWriteBuffer(10);
    handler.WriteText(std::string(25, 'a'));
    EXPECT_EQ(handler.Sends, Sends{std::string(10, 'a')});
    EXPECT_EQ(handler.Outbound()->Size(), 15);
    handler.WriteText("bc");
    EXPECT_EQ(handler.Sends.size(), 2u);  // 17 queued: another 10 go
    EXPECT_EQ(handler.Outbound()->Size(), 7);
    handler.CloseWriteBuffer();
    EXPECT_EQ(handler.Sends.back(), "aaaaabc");
    // Closing sends the rest and also removes the buffer, so later writes go out directly.
    EXPECT_EQ(handler.Outbound(), nullptr);
}

TEST(BkIOHandlerWrite, BufferOpenCancelAndReopen) {
    TScriptedIOHandler handler;
    handler.OpenWriteBuffer();
    handler.WriteTextLine("HTTP/1.1 200 OK");
    handler.WriteTextLine("Content-Length: 0");
    handler.WriteTextLine();
    EXPECT_TRUE(handler.Sends.empty());
    handler.CloseWriteBuffer();
    // Three writes leave as a single send, in the order they were written.
    EXPECT_EQ(handler.Sends, Sends{"HTTP/1.1 200 OK\r\nContent-Length: 0\r\n\r\n"});

    handler.Sends.clear();
    handler.OpenWriteBuffer();
    handler.WriteText("dropped");
    handler.OpenWriteBuffer();  // an open buffer is emptied
    handler.WriteText("kept");
    handler.CloseWriteBuffer();
    handler.OpenWriteBuffer();
    handler.WriteText("cancelled");
    handler.CancelWriteBuffer();
    handler.WriteText("");  // writes nothing
    handler.WriteTextLine("");
    // Neither "dropped" nor "cancelled" may appear. The empty text adds no entry at all, while the
    // empty line still sends its line end.
    EXPECT_EQ(handler.Sends, (Sends{"kept", "\r\n"}));
}

TEST(BkIOHandlerWrite, LinesIntegersAndChars) {
    TScriptedIOHandler handler;
    TStringList lines{"a", "", "b"};
    handler.WriteLines(lines, true);
    // The prefix holds the number of lines, 3, not the number of bytes. The empty line counts as
    // one.
    EXPECT_EQ(handler.Sends, Sends{std::string("\0\0\0\3", 4) + "a\r\n\r\nb\r\n"});
    handler.Sends.clear();
    handler.WriteInteger(0x01020304, false);
    handler.WriteChar('!');
    EXPECT_EQ(handler.AllSent(), "\x04\x03\x02\x01!");
}

// A size of -1 sends from the position to the end, 0 sends the whole stream from its start
// whatever the position, and a positive size sends that many bytes from the position. The prefix
// carries the number of bytes that follow.
TEST(BkIOHandlerWrite, StreamSizes) {
    struct Case {
        std::int64_t Position, Size;
        bool Prefix;
        std::string Expected;
    };
    const std::vector<Case> cases = {
        {3, -1, false, "defgh"},
        {3, 0, false, "abcdefgh"},
        {3, 2, false, "de"},
        {6, -1, true, std::string("\0\0\0\2", 4) + "gh"},
    };
    for (const Case& c : cases) {
        TScriptedIOHandler handler;
        // Smaller than most of the data, so that the pieces have to join up without a gap.
        handler.SendBufferSize = 3;
        TStringStream stream("abcdefgh");
        stream.SetPosition(c.Position);
        handler.WriteStream(stream, c.Size, c.Prefix);
        EXPECT_EQ(handler.AllSent(), c.Expected) << c.Position << "/" << c.Size;
    }
    TScriptedIOHandler handler;
    TStringStream shortStream("abc");
    try {
        handler.WriteStream(shortStream, 5);
        ADD_FAILURE() << "no exception";
    } catch (const EBkNoDataToRead& e) {
        EXPECT_EQ(e.Message, "No data to read.");
    }
    // What the stream did have is sent before the exception, so the receiver is left with a
    // partial body.
    EXPECT_EQ(handler.AllSent(), "abc");
}

TEST(BkIOHandlerWrite, FileContents) {
    TScriptedIOHandler handler;
    const std::string missing = "/nonexistent/blinket-test.bin";
    try {
        handler.WriteFileContents(missing);
        ADD_FAILURE() << "no exception";
    } catch (const EBkFileNotFound& e) {
        EXPECT_EQ(e.Message, "File \"" + missing + "\" not found");
    }
    // The process id keeps test runs going on at the same time from using one file.
    const auto path = std::filesystem::temp_directory_path() /
                      ("blinket-io-" + std::to_string(::getpid()) + ".bin");
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before it is read below.
    std::ofstream(path, std::ios::binary) << "GIF89a";
    EXPECT_EQ(handler.WriteFileContents(path.string()), 6);
    EXPECT_EQ(handler.AllSent(), "GIF89a");
    std::filesystem::remove(path);
}

TEST(BkIOHandlerWrite, AfterThePeerClosedNothingIsSentEvenWithBytesQueued) {
    TScriptedIOHandler handler;
    handler.Arrive("unread").PeerCloses();
    // "unread" has no line end, so this read runs into the close and the handler learns of it. The
    // bytes stay queued, and they must not make the write believe the connection is still up.
    EXPECT_THROW(handler.ReadLine(), EBkConnClosedGracefully);
    EXPECT_THROW(handler.WriteText("reply"), EBkConnClosedGracefully);
    EXPECT_TRUE(handler.Sends.empty());
}

TEST(BkIOHandlerWrite, StreamReportsWriteWorkInOneBracket) {
    TScriptedIOHandler handler;
    handler.SendBufferSize = 4;
    std::vector<std::string> events;
    handler.OnWorkBegin = [&](TBkComponent*, TBkWorkMode mode, std::int32_t max) {
        events.push_back("begin " + std::to_string(mode) + " " + std::to_string(max));
    };
    handler.OnWorkEnd = [&](TBkComponent*, TBkWorkMode mode) {
        events.push_back("end " + std::to_string(mode));
    };
    TStringStream stream("0123456789");
    handler.WriteStream(stream, 0);
    EXPECT_EQ(handler.Sends, (Sends{"0123", "4567", "89"}));
    // Three sends share one begin and one end. The begin event gives the full 10 bytes, as the
    // stream's size is known beforehand.
    EXPECT_EQ(events, (std::vector<std::string>{"begin 1 10", "end 1"}));
}
