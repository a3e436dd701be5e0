// TBkIOHandler: the buffered reader and writer of one connection. Received bytes
// queue in Inbound; readers (lines, line blocks, byte counts, streams) take what
// they need from it and ask the source for more only when it holds too little.
// Output goes straight to the source, or collects in Outbound while a write
// buffer is open. Where the bytes come from is left to subclasses: they
// implement FillInputBuffer, DetectDisconnect, PollSource and WriteUnbuffered
// (the socket handler over TCP, tests over a scripted source). Public.
//
// Thread use: the connection's worker thread makes every call. The one call
// that may come from another thread is CloseIO (through the connection's
// Disconnect during server shutdown); IsOpen and PeerClosed are atomic for it.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "Lib/System/BkGlobal.h"
#include "io/BkBuffer.h"
#include "platform/rtl/Stream.h"
#include "platform/rtl/Strings.h"
#include "io/BkComponent.h"

namespace blinket {

enum TBkMaxLineAction { maException = 0, maSplit = 1 };

inline constexpr const char* BkLF = "\n";
inline constexpr const char* BkCRLF = "\r\n";

// Special time-outs (milliseconds): the handler's ReadTimeout, and no limit.
inline constexpr std::int32_t BkTimeoutDefault = -1;
inline constexpr std::int32_t BkTimeoutInfinite = -2;

class TBkIOHandlerSocket;
class TBkIOHandlerTLS;

class TBkIOHandler : public TBkComponent {
public:
    explicit TBkIOHandler(TComponent* owner = nullptr);
    // Runs CloseIO; releases Inbound, Outbound and ReceiveScratch.
    ~TBkIOHandler() override;

    // --- Settings (worker thread, or before the connection starts) ---
    virtual std::string Destination() const { return FDestination; }
    virtual void SetDestination(const std::string& value) { FDestination = value; }
    const std::string& Host() const { return FHost; }
    virtual void SetHost(const std::string& value) { FHost = value; }
    std::int32_t Port() const { return FPort; }
    virtual void SetPort(std::int32_t value) { FPort = value; }

    // Longest line ReadLine accepts (bytes before the terminator); 0 or less: no limit.
    std::int32_t MaxLineLength = 16384;
    TBkMaxLineAction MaxLineAction = maException;
    // Most bytes asked of the source in one receive; ReadIntoStream's chunk size.
    std::int32_t RecvBufferSize = 32768;
    // Chunk size in which WriteStream reads and writes.
    std::int32_t SendBufferSize = 32768;
    // Most lines CaptureLines stores before raising; 0 or less: no limit.
    std::int32_t CaptureLineLimit = -1;
    // Most bytes (terminators not counted) CaptureLines stores before raising;
    // 0 or less: no limit.
    std::int32_t CaptureByteLimit = -1;
    // Milliseconds a read may wait for data; 0: without limit.
    std::int32_t ReadTimeout = 0;
    // A limit for a whole exchange rather than for one wait (the HTTP server
    // gives each request head one): from now on, every wait for data ends at
    // the latest milliseconds from now, as its own time-out would end it. 0 or
    // less: no such limit. Measured with CurrentTicks.
    void SetReadDeadline(std::int32_t milliseconds);

    // --- State ---
    bool IsOpen() const { return FIsOpen; }
    bool PeerClosed() const { return FPeerClosed; }
    // The last ReadLine returned a line cut at the maximum length / timed out.
    bool LastLineSplit() const { return FLastLineSplit; }
    bool LastLineTimedOut() const { return FLastLineTimedOut; }
    TBkBuffer* Inbound() const { return FInbound.get(); }
    TBkBuffer* Outbound() const { return FOutbound.get(); }
    TBkBuffer* ReceiveScratch() const { return FReceiveScratch.get(); }
    std::int32_t OutboundThreshold() const { return FOutboundThreshold; }
    // Inbound absent or empty.
    bool InputIsEmpty() const;

    // --- Reading (worker thread) ---
    // One line up to the terminator (empty: LF); the terminator is removed, and
    // with LF one CR before it. timeout: milliseconds, -1 the ReadTimeout
    // (raising EBkReadTimeout), -2 no limit; an explicit time-out that runs out
    // returns empty text with LastLineTimedOut set. maxLength below 0:
    // MaxLineLength. EBkConnClosedGracefully when the peer has closed before a
    // whole line came (the partial line stays queued).
    virtual std::string ReadLine(const std::string& terminator = BkLF,
                                 std::int32_t timeout = BkTimeoutDefault,
                                 std::int32_t maxLength = -1);
    // Lines up to the delimiter line (consumed, not stored) into a string list
    // or a stream (each line then followed by CR LF); lineCount is the number
    // stored. A null destination raises EBkObjectTypeNotSupported; more than
    // CaptureLineLimit + 1 lines, or more than CaptureByteLimit bytes, raise
    // EBkMaxCaptureLineExceeded. In message mode a line starting with ".."
    // loses its first character.
    virtual void CaptureLines(TStrings* destination, std::int32_t& lineCount,
                              const std::string& delimiter = ".", bool messageMode = true);
    virtual void CaptureLines(TStream* destination, std::int32_t& lineCount,
                              const std::string& delimiter = ".", bool messageMode = true);
    void CaptureLines(TStrings* destination, const std::string& delimiter = ".",
                      bool messageMode = true);
    void CaptureLines(TStream* destination, const std::string& delimiter = ".",
                      bool messageMode = true);
    // count > 0: exactly count bytes (waiting with the default time-out);
    // -1: whatever one receive within ReadTimeout brings. Into block, after its
    // end with append, else over its start.
    virtual void ReadBytes(TBkBytes& block, std::int32_t count, bool append = true);
    // count bytes (-1: a 4-byte big-endian length prefix first, unless
    // untilClosed) into the stream at its position; the stream ends at the last
    // byte written. Bytes that arrived stay in the stream when a close or time-out
    // cuts the body short; with untilClosed the peer's close ends it normally.
    virtual void ReadIntoStream(TStream& stream, std::int32_t count = -1, bool untilClosed = false);
    // count bytes (below 0: until the peer closes), of which the first keep go
    // into the stream at its position and the rest are dropped as they arrive:
    // memory stays bounded whatever count says. A close before count bytes
    // raises EBkConnClosedGracefully (the kept bytes stay in the stream), a
    // wait that runs out EBkReadTimeout. With progressBytes above 0 the bytes
    // must keep coming rather than come whole in time: each time that many
    // more have come, the read deadline (SetReadDeadline) starts over, so it
    // limits every step of progressBytes bytes (and the last, shorter one).
    void ReadIntoStreamKeeping(TStream& stream, std::int64_t count, std::int32_t keep,
                               std::int32_t progressBytes = 0);
    std::uint8_t ReadChar();
    // 4 bytes, most significant first with networkOrder, else least significant first.
    std::int32_t ReadInteger(bool networkOrder = true);
    // Everything until the peer closes; never raises.
    virtual std::string ReadUntilClosed();
    // Up to tries lines until one is not blank; trimmed.
    virtual std::string ReadNonEmptyLine(int tries = 1);
    // Interactive console line: echoes (or masks) what it reads, handles
    // backspace and tab. maxLength -1: MaxLineLength.
    virtual std::string ReadEchoedLine(const std::string& mask = {}, bool echo = true,
                                       std::int32_t tabWidth = 8, std::int32_t maxLength = -1);
    // All of Inbound as text, removed from it.
    std::string TakeInputText();

    // --- Writing (worker thread) ---
    // Into the write buffer when one is open (flushing OutboundThreshold bytes
    // once it holds that many), else WriteUnbuffered. Empty blocks write nothing.
    virtual void WriteBytes(const TBkBytes& block);
    virtual void WriteText(const std::string& text);
    virtual void WriteTextLine(const std::string& text = {});
    void WriteChar(std::uint8_t value);
    void WriteInteger(std::int32_t value, bool networkOrder = true);
    // Each line with CR LF (after a 4-byte count with countPrefix), in one write buffer.
    virtual void WriteLines(const TStrings& lines, bool countPrefix = false);
    // size below 0: from the position to the end; 0: the whole stream from its
    // start; above 0: that many bytes from the position. EBkNoDataToRead when the
    // stream runs dry first.
    virtual void WriteStream(TStream& stream, std::int64_t size = -1, bool sizePrefix = false);
    // EBkFileNotFound when there is no such file; returns the file size.
    virtual std::int64_t WriteFileContents(const std::string& fileName);

    // Write buffer: threshold -1 (or 0) means no automatic flush. Opening an open
    // buffer discards its content.
    virtual void OpenWriteBuffer(std::int32_t threshold = -1);
    // Sends count (-1: all) buffered bytes.
    virtual void FlushWriteBuffer(std::int32_t count = -1);
    // Flushes, then (also when that raised) ends buffering.
    virtual void CloseWriteBuffer();
    virtual void ClearWriteBuffer();
    // Ends buffering without sending.
    virtual void CancelWriteBuffer();

    // --- Source (implemented by subclasses) ---
    // Waits up to timeout for data and appends what one receive brings to
    // Inbound; returns the count (> 0), 0 when the peer closed or there is no
    // source, -1 on time-out (EBkReadTimeout instead with raiseOnTimeout).
    virtual std::int32_t FillInputBuffer(bool raiseIfDisconnected, std::int32_t timeout,
                                         bool raiseOnTimeout) = 0;
    // True when data (or the peer's close) can be received now.
    virtual bool WaitReadable(std::int32_t timeout);
    // Closes the source once the peer has closed; then, with raise, raises
    // EBkConnClosedGracefully if Inbound is empty or ignoreBuffer is set.
    virtual void DetectDisconnect(bool raise, bool ignoreBuffer) = 0;
    // If connected, one FillInputBuffer without raising.
    virtual void PollSource(std::int32_t timeout) = 0;
    // Sends the whole block; this base part raises EBkConnClosedGracefully when
    // the peer is known to have closed. Subclasses call it first, then send.
    virtual void WriteUnbuffered(const TBkBytes& block);
    // The same for count bytes at data. This base copies them into a block for
    // WriteUnbuffered; a handler that can send from memory in place overrides it.
    virtual void WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count);
    // Open, or closed with received bytes still waiting.
    virtual bool IsConnected();
    // Prepares for a new connection: fresh Inbound (reporting removals as read
    // work) and ReceiveScratch; IsOpen.
    virtual void OpenIO();
    // Closes the source; Inbound keeps its bytes. Any thread (see the header).
    virtual void CloseIO();
    // Hook the server calls after accepting a socket into this handler.
    virtual void AcceptCompleted() {}
    virtual void MarkPeerClosed() { FPeerClosed = true; }
    // This handler as a socket handler or as a TLS handler, or null: asked on
    // every connection and request, where a dynamic_cast would walk the classes.
    virtual TBkIOHandlerSocket* AsSocketHandler() { return nullptr; }
    virtual TBkIOHandlerTLS* AsTLSHandler() { return nullptr; }

protected:
    void InitDefaults() override;
    // The millisecond tick counter ReadLine measures its time-out with; tests
    // replace it.
    virtual std::uint32_t CurrentTicks() const { return BkTickCount(); }
    // Inbound, or EBkException "Not Connected" when the handler was never opened.
    TBkBuffer& RequireInbound();
    // timeout (milliseconds, or BkTimeoutInfinite) cut to what is left before
    // the read deadline; 0 once it has passed. Subclasses apply it to each wait.
    std::int32_t TimeoutWithinDeadline(std::int32_t timeout) const;
    void SetPeerClosed(bool value) { FPeerClosed = value; }

private:
    // Appends count bytes at data to the open write buffer, flushing at the threshold.
    void Collect(const std::uint8_t* data, std::int32_t count);
    void Capture(TStrings* list, TStream* stream, std::int32_t& lineCount,
                 const std::string& delimiter, bool messageMode);
    [[noreturn]] void RaiseMaxLineLengthExceeded() const;

    std::string FDestination;
    std::string FHost;
    std::int32_t FPort = 0;
    std::atomic<bool> FIsOpen{false};
    std::atomic<bool> FPeerClosed{false};
    bool FLastLineSplit = false;
    bool FLastLineTimedOut = false;
    std::uint32_t FDeadlineStart = 0;
    std::int32_t FDeadlineLength = 0;
    std::unique_ptr<TBkBuffer> FInbound;
    std::unique_ptr<TBkBuffer> FReceiveScratch;
    std::unique_ptr<TBkBuffer> FOutbound;
    std::int32_t FOutboundThreshold = 0;
};

}  // namespace blinket
