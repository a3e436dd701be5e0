/*
 * Reads and writes lines, integers, blocks and whole streams over a connection, on top of two byte
 * queues. A subclass's FillInputBuffer puts received bytes into FInbound; the readers take them
 * from its front and ask for more when it runs short. OpenIO has to run before reading, because it
 * creates that queue. Writes go straight to WriteUnbuffered, or gather in FOutbound between
 * OpenWriteBuffer and CloseWriteBuffer. Reads and stream writes are bracketed as work where
 * progress is reported, and scope guards end most of those brackets when an exception passes
 * through.
 */
#include "io/BkIOHandler.h"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <limits>

#include "Lib/System/BkFormat.h"
#include "io/BkIOExceptions.h"
#include "platform/rtl/CheckedMath.h"
#include "platform/rtl/FileStream.h"
#include "platform/rtl/MemoryStream.h"
#include "platform/rtl/ScopeEnd.h"

namespace blinket {

namespace {
constexpr std::int32_t kMaxInt32 = std::numeric_limits<std::int32_t>::max();
}  // namespace

// While this constructor runs, the virtual call reaches this class's InitDefaults, not a
// subclass's. A subclass therefore has to set the defaults of its own fields from its own
// constructor.
TBkIOHandler::TBkIOHandler(TComponent* owner) : TBkComponent(owner) { InitDefaults(); }

// The call is qualified because a subclass's part is already destroyed here. Anything a subclass
// must close belongs in its own destructor.
TBkIOHandler::~TBkIOHandler() { TBkIOHandler::CloseIO(); }

void TBkIOHandler::InitDefaults() {
    RecvBufferSize = 32768;
    SendBufferSize = 32768;
    MaxLineLength = 16384;
    MaxLineAction = maException;
    // Capture tests both limits with "> 0", so -1 and 0 alike mean no limit.
    CaptureLineLimit = -1;
    CaptureByteLimit = -1;
    ReadTimeout = 0;
}

// Starts one time budget shared by the waits that follow. A length of 0 or less ends up as 0,
// which TimeoutWithinDeadline takes as no deadline.
void TBkIOHandler::SetReadDeadline(std::int32_t milliseconds) {
    FDeadlineStart = CurrentTicks();
    FDeadlineLength = std::max(milliseconds, std::int32_t{0});
}

// Cuts a wait down to what is left of the deadline. With a length of 5000 started at tick
// 4294967000 and a clock now at 704, 1000 ticks are spent and 4000 are left: a timeout of 250
// stays 250, while 10000 or a negative one becomes 4000. A result of 0 means the budget is used
// up.
std::int32_t TBkIOHandler::TimeoutWithinDeadline(std::int32_t timeout) const {
    if (FDeadlineLength == 0) return timeout;
    // Unsigned subtraction is exact across the counter's wrap.
    const std::uint32_t spent = CurrentTicks() - FDeadlineStart;
    // The comparison comes first so that spent is below FDeadlineLength when it is cast, and so
    // fits a signed 32-bit value.
    const std::int32_t left =
        spent >= static_cast<std::uint32_t>(FDeadlineLength) ? 0 : FDeadlineLength - static_cast<std::int32_t>(spent);
    return timeout < 0 ? left : std::min(timeout, left);
}

bool TBkIOHandler::InputIsEmpty() const { return !FInbound || FInbound->Size() == 0; }

// Turns a read before OpenIO into an EBkException instead of a null dereference.
TBkBuffer& TBkIOHandler::RequireInbound() {
    if (!FInbound) throw EBkException(RSNotConnected);
    return *FInbound;
}

void TBkIOHandler::OpenIO() {
    // The handler counts as closed until both buffers exist, so an allocation that throws does not
    // leave it marked open. Reopening replaces the old buffers, and bytes still queued in them are
    // lost.
    FIsOpen = false;
    FPeerClosed = false;
    FReceiveScratch = std::make_unique<TBkBuffer>();
    // Read progress is reported when bytes leave the queue, not when they arrive. The callback
    // holds this, so the buffer must not outlive the handler.
    FInbound = std::make_unique<TBkBuffer>(
        [this](TBkBuffer&, std::int32_t count) { NotifyWork(WorkRead, count); });
    FIsOpen = true;
}

// Only the flag changes. The queues stay, so TakeInputText can still fetch what was received
// before the close.
void TBkIOHandler::CloseIO() { FIsOpen = false; }

bool TBkIOHandler::WaitReadable(std::int32_t) { return false; }

// A peer that has closed still counts as connected while received bytes are queued, so readers can
// drain them first. The check may itself receive bytes, so a queue size read before this call can
// be out of date after it.
bool TBkIOHandler::IsConnected() {
    DetectDisconnect(false, false);
    if ((FPeerClosed || !FInbound) && InputIsEmpty()) return false;
    return FIsOpen;
}

void TBkIOHandler::RaiseMaxLineLengthExceeded() const {
    EBkReadLnMaxLineLengthExceeded::Raise(RSReadLnMaxLineLengthExceeded);
}

// Returns the next line without its terminator, waiting for more input as needed. A negative
// maxLength takes MaxLineLength, and 0 means no limit. An empty result can be an empty line or a
// time-out; FLastLineTimedOut tells them apart.
std::string TBkIOHandler::ReadLine(const std::string& terminator, std::int32_t timeout,
                                   std::int32_t maxLength) {
    if (maxLength < 0) maxLength = MaxLineLength;
    const std::string_view ending = terminator.empty() ? std::string_view(BkLF) : terminator;
    const auto endingLength = CheckedCast<std::int32_t>(ending.size());
    FLastLineSplit = false;
    FLastLineTimedOut = false;
    std::int32_t found = -1;
    std::int32_t scanned = 0;
    const std::uint32_t start = CurrentTicks();
    do {
        const std::int32_t queued = RequireInbound().Size();
        if (queued > 0) {
            // Only the bytes that came since the last pass are new; a longer
            // terminator may begin in the last few old ones.
            const std::int32_t from = std::max(0, scanned - (endingLength - 1));
            // With a four-byte terminator and 10 bytes already scanned, the search restarts at
            // index 7, so a terminator split between two receives is still found. If nothing new
            // came, the search is skipped.
            found = queued > scanned ? RequireInbound().Find(ending, from) : -1;
            scanned = queued;
        }
        // found is the line's length before its terminator, so a line of exactly maxLength bytes
        // passes. Without a terminator, the limit applies to the bytes queued so far, which stops
        // an endless line from growing the queue.
        const bool tooLong =
            maxLength > 0 && (found > maxLength || (found == -1 && scanned > maxLength));
        if (tooLong) {
            if (MaxLineAction == maException) RaiseMaxLineLengthExceeded();
            FLastLineSplit = true;
            // Only the first maxLength bytes are taken. The rest stays queued, and the next call
            // returns it as if it were a new line.
            return RequireInbound().ExtractText(maxLength);
        }
        if (found == -1) {
            DetectDisconnect(true, true);
            // Only the default timeout raises when it runs out; an explicit one is reported as -1
            // and leads to an empty result.
            const std::int32_t result = FillInputBuffer(true, timeout, timeout == BkTimeoutDefault);
            FLastLineTimedOut = result == -1;
            // Each receive gets the full timeout again, so the total is checked as well; otherwise
            // a peer sending single bytes could hold the call open indefinitely. Bytes already
            // received stay queued for the next call.
            if (!FLastLineTimedOut && timeout >= 0 &&
                BkTickDiff(start, CurrentTicks()) >= static_cast<std::uint32_t>(timeout))
                FLastLineTimedOut = true;
            if (FLastLineTimedOut) return {};
        }
    } while (found < 0);
    // The terminator leaves the queue together with the line and is then cut off. For "GET" CR LF,
    // found is 4, five bytes are taken, the resize leaves "GET" CR, and the step below drops the
    // CR.
    std::string line = RequireInbound().ExtractText(CheckedAdd(found, endingLength));
    line.resize(static_cast<std::size_t>(found));
    // A CR is dropped only when lines end in LF. With another terminator it is part of the line's
    // content.
    if (ending == BkLF && !line.empty() && line.back() == '\r')
        line.pop_back();
    return line;
}

void TBkIOHandler::CaptureLines(TStrings* destination, std::int32_t& lineCount,
                                const std::string& delimiter, bool messageMode) {
    Capture(destination, nullptr, lineCount, delimiter, messageMode);
}

void TBkIOHandler::CaptureLines(TStream* destination, std::int32_t& lineCount,
                                const std::string& delimiter, bool messageMode) {
    Capture(nullptr, destination, lineCount, delimiter, messageMode);
}

void TBkIOHandler::CaptureLines(TStrings* destination, const std::string& delimiter,
                                bool messageMode) {
    std::int32_t lineCount = 0;
    CaptureLines(destination, lineCount, delimiter, messageMode);
}

void TBkIOHandler::CaptureLines(TStream* destination, const std::string& delimiter,
                                bool messageMode) {
    std::int32_t lineCount = 0;
    CaptureLines(destination, lineCount, delimiter, messageMode);
}

// Shared loop behind the CaptureLines overloads: exactly one of list and stream is expected to be
// set. lineCount is the caller's variable and is updated per line, so after an exception it still
// tells how many lines were stored.
void TBkIOHandler::Capture(TStrings* list, TStream* stream, std::int32_t& lineCount,
                           const std::string& delimiter, bool messageMode) {
    lineCount = 0;
    std::int64_t bytes = 0;
    EBkObjectTypeNotSupported::RaiseIf(list == nullptr && stream == nullptr,
                                       RSObjectTypeNotSupported);
    NotifyWorkBegin(WorkRead, 0);
    const TScopeEnd workEnd([this] { NotifyWorkEnd(WorkRead); });
    for (;;) {
        std::string line = ReadLine();
        // The delimiter is compared before leading dots are undoubled. With "." as delimiter, a
        // content line "." must therefore arrive as "..", which does not end the capture and is
        // stored as ".".
        if (line == delimiter) break;
        EBkMaxCaptureLineExceeded::RaiseIf(CaptureLineLimit > 0 && lineCount > CaptureLineLimit,
                                           RSMaximumNumberOfCaptureLineExceeded);
        bytes += static_cast<std::int64_t>(line.size());
        EBkMaxCaptureLineExceeded::RaiseIf(CaptureByteLimit > 0 && bytes > CaptureByteLimit,
                                           RSMaximumCaptureBytesExceeded);
        if (messageMode && line.size() >= 2 && line[0] == '.' && line[1] == '.')
            line.erase(0, 1);
        lineCount = CheckedAdd(lineCount, 1);
        if (list != nullptr)
            list->Add(std::move(line));
        else
            stream->WriteString(line + BkCRLF);
    }
}

// Three cases: a positive count waits until that many bytes are queued or raises, -1 takes
// whatever one receive brings, and any other value does nothing. Without append the bytes
// overwrite the start of block and a longer block keeps its tail, so callers pass an empty one.
void TBkIOHandler::ReadBytes(TBkBytes& block, std::int32_t count, bool append) {
    if (count > 0) {
        while (RequireInbound().Size() < count) {
            FillInputBuffer(false, BkTimeoutDefault, true);
            DetectDisconnect(true, true);
        }
        RequireInbound().ExtractBytes(block, count, append);
    } else if (count == -1) {
        // A time-out does not raise here, so the block can come back empty.
        FillInputBuffer(false, ReadTimeout, false);
        DetectDisconnect(true, true);
        RequireInbound().ExtractBytes(block, -1, append);
    }
}

// Copies count bytes, or everything until the peer closes, into the stream. A count of -1 without
// untilClosed means the length comes first on the connection, as four bytes in network order.
void TBkIOHandler::ReadIntoStream(TStream& stream, std::int32_t count, bool untilClosed) {
    if (count == -1 && !untilClosed) count = ReadInteger(true);
    if (count >= 0) {
        // Room for what is queued and one receive more, not for the whole
        // announced count: a length that never arrives costs no memory.
        const std::int64_t ahead =
            std::min<std::int64_t>(count, std::int64_t{RequireInbound().Size()} + RecvBufferSize);
        // For an announced 1000000 bytes with 500 queued and a RecvBufferSize of 32768, the stream
        // is grown by 33268 bytes only.
        const std::int64_t end = stream.Position() + ahead;
        if (stream.Size() < end) stream.SetSize(end);
    }
    std::int32_t remaining = untilClosed ? kMaxInt32 : count;
    NotifyWorkBegin(WorkRead, untilClosed ? 0 : count);
    // Unwound in reverse: the work ends, then the room made above and not filled goes.
    const TScopeEnd trim([&stream] {
        if (stream.Size() > stream.Position()) stream.SetSize(stream.Position());
    });
    const TScopeEnd workEnd([this] { NotifyWorkEnd(WorkRead); });
    TBkBuffer& inbound = RequireInbound();
    if (inbound.Size() > 0 && remaining > 0) {
        const std::int32_t n = std::min(inbound.Size(), remaining);
        inbound.ExtractToStream(stream, n);
        remaining -= n;
    }
    const std::int32_t chunk = std::min(remaining, RecvBufferSize);
    TBkBytes block;
    while (remaining > 0 && IsConnected()) {
        std::int32_t n = std::min(remaining, chunk);
        block.clear();
        std::exception_ptr failure;
        bool closedAtEnd = false;
        try {
            ReadBytes(block, n, false);
        } catch (...) {
            failure = std::current_exception();
            // Rethrown on the spot to sort it by type. A graceful close is the normal end when
            // reading until closed; any other exception stays in failure and is raised again after
            // the received bytes are saved.
            try {
                throw;
            } catch (const EBkConnClosedGracefully&) {
                if (untilClosed) {
                    closedAtEnd = true;
                    failure = nullptr;
                }
            } catch (...) {
            }
            // ReadBytes takes nothing until its full count is there, so after a failure a shorter
            // remainder may still be queued. It is taken here and written before the loop ends or
            // the exception goes on.
            n = std::min(n, inbound.Size());
            block.clear();
            inbound.ExtractBytes(block, n, false);
        }
        if (n > 0) {
            stream.WriteBuffer(block.data(), n);
            remaining -= n;
        }
        if (failure) std::rethrow_exception(failure);
        if (closedAtEnd) break;
    }
}

// Reads count bytes, or until the close when count is negative, but writes only the first keep of
// them to the stream and drops the rest. The whole body is consumed, which leaves the queue at the
// start of whatever follows it.
void TBkIOHandler::ReadIntoStreamKeeping(TStream& stream, std::int64_t count, std::int32_t keep,
                                         std::int32_t progressBytes) {
    const bool untilClosed = count < 0;
    std::int64_t remaining = untilClosed ? std::numeric_limits<std::int64_t>::max() : count;
    // Read work is reported with a 32-bit running total: only for a length
    // that fits it. A body until the close may run past it.
    const bool report = !untilClosed && count <= kMaxInt32;
    if (report) NotifyWorkBegin(WorkRead, static_cast<std::int32_t>(count));
    const TScopeEnd workEnd([this, report] {
        if (report) NotifyWorkEnd(WorkRead);
    });
    TBkBuffer& inbound = RequireInbound();
    bool closed = false;
    std::int64_t sinceProgress = 0;
    while (remaining > 0) {
        if (inbound.Size() == 0) {
            // The check may itself receive bytes; they are taken first.
            const bool connected = !closed && IsConnected();
            if (inbound.Size() > 0) continue;
            if (!connected) {
                if (untilClosed) return;
                throw EBkConnClosedGracefully();
            }
            // Bytes that came with the close are taken before it counts.
            try {
                FillInputBuffer(false, BkTimeoutDefault, true);
                DetectDisconnect(true, true);
            } catch (const EBkConnClosedGracefully&) {
                // The loop goes round once more instead of stopping: bytes queued with the close
                // are processed first, and only an empty queue then ends the read, or raises when
                // a fixed count is still incomplete.
                closed = true;
            }
            continue;
        }
        const auto n = static_cast<std::int32_t>(std::min<std::int64_t>(inbound.Size(), remaining));
        // With keep at 100 and two receives of 60 bytes, the first writes 60 and leaves keep at
        // 40; the second writes 40 and drops 20. A negative keep writes nothing.
        const std::int32_t kept = std::clamp(keep, std::int32_t{0}, n);
        if (kept > 0) inbound.ExtractToStream(stream, kept);
        if (n > kept) inbound.Remove(n - kept);
        keep -= kept;
        remaining -= n;
        // A burst earns no credit for a later stall: the step starts over from now.
        if (progressBytes > 0 && (sinceProgress += n) >= progressBytes) {
            sinceProgress = 0;
            // Only the start moves and the length stays, so each progressBytes taken buys one full
            // deadline period. With no deadline set this has no effect.
            FDeadlineStart = CurrentTicks();
        }
    }
}

std::uint8_t TBkIOHandler::ReadChar() {
    TBkBytes block;
    ReadBytes(block, 1, false);
    return block[0];
}

// Built by shifting, so the result does not depend on the machine's byte order. The bytes 0, 0, 1,
// 2 give 258 in network order and 33619968 otherwise.
std::int32_t TBkIOHandler::ReadInteger(bool networkOrder) {
    TBkBytes block;
    ReadBytes(block, 4, false);
    std::uint32_t value = 0;
    for (int i = 0; i < 4; ++i) {
        const std::uint8_t byte = networkOrder ? block[static_cast<std::size_t>(i)]
                                               : block[static_cast<std::size_t>(3 - i)];
        value = (value << 8) | byte;
    }
    return static_cast<std::int32_t>(value);
}

std::string TBkIOHandler::ReadUntilClosed() {
    std::string result;
    try {
        NotifyWorkBegin(WorkRead, 0);
        try {
            // Only a result of 0 ends the loop. A wait that times out gives -1, so a silent but
            // open connection keeps the call waiting.
            if (IsConnected())
                while (FillInputBuffer(false, 250, false) != 0) {
                }
        } catch (...) {
            // However the reading ends (peer gone, reset, socket closed by a
            // stop), that is the close waited for: what came before is the result.
        }
        if (!InputIsEmpty()) result = TakeInputText();
        NotifyWorkEnd(WorkRead);
    } catch (...) {
        // A work event's handler failed: this read never raises, and the
        // bytes read are still the result.
    }
    return result;
}

// Returns an empty string when every one of the tries lines was blank, so the caller has to check
// for that.
std::string TBkIOHandler::ReadNonEmptyLine(int tries) {
    std::string result;
    for (int i = 0; i < tries && result.empty(); ++i) result = Trim(ReadLine());
    return result;
}

std::string TBkIOHandler::ReadEchoedLine(const std::string& mask, bool echo,
                                         std::int32_t tabWidth, std::int32_t maxLength) {
    if (maxLength == -1) maxLength = MaxLineLength;
    std::string line;
    for (;;) {
        const std::uint8_t c = ReadChar();
        if (c == '\n') break;
        // Past the limit, input is still read but dropped up to the LF, so the excess does not
        // turn up as the next line. A limit of 0 keeps everything.
        if (maxLength > 0 && line.size() > static_cast<std::size_t>(maxLength)) continue;
        switch (c) {
            case 8:
                if (!line.empty()) {
                    line.pop_back();
                    // Steps back, overwrites the character with a space and steps back again,
                    // since a backspace alone would leave it visible.
                    if (echo) WriteText("\b \b");
                }
                break;
            case 9:
                if (tabWidth >= 1) {
                    // Fills up to the next tab stop: at width 8, a line of 5 characters gets 3
                    // spaces and one of 8 gets 8. They are stored as ordinary characters, so a
                    // backspace removes one at a time.
                    const std::string spaces(
                        static_cast<std::size_t>(tabWidth) -
                            line.size() % static_cast<std::size_t>(tabWidth),
                        ' ');
                    line += spaces;
                    if (echo) WriteText(spaces);
                } else {
                    line += '\t';
                    if (echo) WriteText("\t");
                }
                break;
            case 13:
            case 27:
                break;
            default:
                line += static_cast<char>(c);
                if (echo) WriteText(mask.empty() ? std::string(1, static_cast<char>(c)) : mask);
        }
    }
    if (echo) WriteText(BkCRLF);
    return line;
}

std::string TBkIOHandler::TakeInputText() { return FInbound ? FInbound->ExtractText(-1) : std::string(); }

void TBkIOHandler::WriteBytes(const TBkBytes& block) {
    if (block.empty()) return;
    if (!FOutbound) {
        WriteUnbuffered(block);
        return;
    }
    Collect(block.data(), CheckedCast<std::int32_t>(block.size()));
}

// Needs an open write buffer. A threshold of 1000 with 700 bytes queued and 600 added sends 1000
// and keeps 300. At most one flush happens per call, and with a threshold of 0 or less the bytes
// wait for an explicit flush or the close.
void TBkIOHandler::Collect(const std::uint8_t* data, std::int32_t count) {
    FOutbound->Append(data, count);
    if (FOutboundThreshold > 0 && FOutbound->Size() >= FOutboundThreshold)
        FlushWriteBuffer(FOutboundThreshold);
}

void TBkIOHandler::WriteText(const std::string& text) {
    if (text.empty()) return;
    // Text goes into an open write buffer as it is, with no byte block made first.
    if (FOutbound)
        Collect(reinterpret_cast<const std::uint8_t*>(text.data()), CheckedCast<std::int32_t>(text.size()));
    else
        WriteBytes(ToBytes(text));
}

void TBkIOHandler::WriteTextLine(const std::string& text) {
    if (!FOutbound) {
        WriteText(text + BkCRLF);  // unbuffered, the line and its end leave in one send
        return;
    }
    WriteText(text);
    WriteText(BkCRLF);
}

void TBkIOHandler::WriteChar(std::uint8_t value) { WriteBytes(TBkBytes{value}); }

void TBkIOHandler::WriteInteger(std::int32_t value, bool networkOrder) {
    const auto bits = static_cast<std::uint32_t>(value);
    TBkBytes block(4);
    for (int i = 0; i < 4; ++i) {
        const auto byte = static_cast<std::uint8_t>(bits >> (8 * (3 - i)));
        block[static_cast<std::size_t>(networkOrder ? i : 3 - i)] = byte;
    }
    WriteBytes(block);
}

void TBkIOHandler::WriteLines(const TStrings& lines, bool countPrefix) {
    OpenWriteBuffer(-1);
    // The guard also runs when a write raises, so the buffer does not stay open and hold back
    // later writes.
    const TScopeEnd send([this] { CloseWriteBuffer(); });
    if (countPrefix) WriteInteger(lines.Count(), true);
    for (int i = 0; i < lines.Count(); ++i) WriteTextLine(lines[i]);
}

// A negative size sends from the current position to the end, 0 rewinds and sends the whole
// stream, and a positive size sends that many bytes from the current position.
void TBkIOHandler::WriteStream(TStream& stream, std::int64_t size, bool sizePrefix) {
    if (size < 0) {
        size = stream.Size() - stream.Position();
    } else if (size == 0) {
        size = stream.Size();
        stream.SetPosition(0);
    }
    // The prefix has 32 bits, so a larger size raises here, before any byte is written. The work
    // maximum below is capped instead, as it is only a report.
    if (sizePrefix) WriteInteger(CheckedCast<std::int32_t>(size), true);
    NotifyWorkBegin(WorkWrite, static_cast<std::int32_t>(std::min<std::int64_t>(size, kMaxInt32)));
    const TScopeEnd workEnd([this] { NotifyWorkEnd(WorkWrite); });
    // A memory stream is sent (or collected into an open write buffer) from
    // its own bytes, piece by piece, with no copy into a block; what a read
    // would have found is the same.
    auto* memory = dynamic_cast<TMemoryStream*>(&stream);
    // SendBufferSize must be positive here, because pieces of 0 bytes would never finish the loop.
    if (memory != nullptr && SendBufferSize > 0) {
        const std::int64_t available = std::max<std::int64_t>(memory->Size() - memory->Position(), 0);
        const std::int64_t sendable = std::min(size, available);
        std::int64_t done = 0;
        {
            // The stream moves past what was sent, also when a send fails.
            const TScopeEnd advance([memory, &done] { memory->Seek(done, TSeekOrigin::soCurrent); });
            while (done < sendable) {
                const auto piece = static_cast<std::int32_t>(std::min<std::int64_t>(sendable - done, SendBufferSize));
                // The stream's position stays put until the guard above runs, so done is added to
                // it for each piece.
                const std::uint8_t* bytes = memory->Memory() + memory->Position() + done;
                if (FOutbound)
                    Collect(bytes, piece);
                else
                    WriteUnbufferedFrom(bytes, piece);
                done += piece;
            }
        }
        size -= done;
        // Raised only after the available bytes were sent or collected, so the receiver may
        // already have part of the data.
        EBkNoDataToRead::RaiseIf(size > 0, RSNoDataToRead);
    }
    TBkBytes block;
    while (size > 0) {
        block.resize(static_cast<std::size_t>(std::min<std::int64_t>(size, SendBufferSize)));
        const std::int64_t got =
            block.empty() ? 0 : stream.Read(block.data(), static_cast<std::int64_t>(block.size()));
        // Reached when the stream ends early, and also with a SendBufferSize of 0, where an
        // endless loop would follow otherwise.
        EBkNoDataToRead::RaiseIf(got <= 0, RSNoDataToRead);
        block.resize(static_cast<std::size_t>(got));
        WriteBytes(block);
        size -= got;
    }
}

std::int64_t TBkIOHandler::WriteFileContents(const std::string& fileName) {
    std::error_code error;
    // The error_code form does not throw on a failed lookup, so an unreadable path, a directory
    // and a missing file all give the same EBkFileNotFound.
    EBkFileNotFound::RaiseIfFalse(std::filesystem::is_regular_file(fileName, error),
                                  BkFormat(RSFileNotFound, {fileName}));
    TFileStream file(fileName, TFileMode::OpenRead);
    const std::int64_t size = file.Size();
    WriteStream(file, 0, false);
    return size;
}

// An already open buffer is emptied and reused, so bytes collected but not flushed are dropped.
// Buffers do not nest.
void TBkIOHandler::OpenWriteBuffer(std::int32_t threshold) {
    if (FOutbound)
        FOutbound->Clear();
    else
        FOutbound = std::make_unique<TBkBuffer>();
    FOutboundThreshold = threshold;
}

void TBkIOHandler::FlushWriteBuffer(std::int32_t count) {
    if (!FOutbound || FOutbound->Size() == 0) return;
    if (count == -1) count = FOutbound->Size();
    // Checked before sending, because the send reads count bytes directly from the buffer's
    // storage.
    if (count > 0) FOutbound->CheckCount(count);
    // Sent from the buffer's own bytes, with no copy into a block first; they
    // leave the buffer once sent.
    WriteUnbufferedFrom(FOutbound->Front(), std::max(count, 0));
    // The buffer is tested again in case the send closed it. If the send raises, this line is not
    // reached and the bytes stay queued.
    if (FOutbound && count > 0) FOutbound->Remove(count);
}

void TBkIOHandler::CloseWriteBuffer() {
    // The buffer goes even when the flush raises. Its unsent bytes are then lost, and later writes
    // go out directly.
    const TScopeEnd drop([this] { FOutbound.reset(); });
    FlushWriteBuffer(-1);
}

void TBkIOHandler::ClearWriteBuffer() {
    if (FOutbound) FOutbound->Clear();
}

void TBkIOHandler::CancelWriteBuffer() {
    // Emptying first makes the flush inside CloseWriteBuffer find nothing to send.
    ClearWriteBuffer();
    CloseWriteBuffer();
}

// This base version sends nothing and only raises if the connection is gone; a subclass overrides
// it to do the sending.
void TBkIOHandler::WriteUnbuffered(const TBkBytes&) { DetectDisconnect(true, true); }

void TBkIOHandler::WriteUnbufferedFrom(const std::uint8_t* data, std::int32_t count) {
    WriteUnbuffered(TBkBytes(data, data + count));
}

}  // namespace blinket
