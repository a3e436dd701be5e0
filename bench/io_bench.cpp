// Connection I/O: ReadLine over 1 MiB of short lines (from memory in receive-
// sized blocks, and over a connected socket pair), and TBkBuffer append/extract.
#include <benchmark/benchmark.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <thread>

#include "io/BkBuffer.h"
#include "io/BkIOExceptions.h"
#include "io/BkIOHandlerStack.h"

using namespace blinket;

namespace {

// Size is tested before each append, so the result ends in a whole line and can overshoot total by
// less than one line: total 20 gives two lines of 17 bytes, 34 in all.
std::string ShortLines(std::size_t total) {
    std::string text;
    for (int i = 0; text.size() < total; ++i) text += "Header-" + std::to_string(i) + ": value\r\n";
    return text;
}

// Hands out the text in blocks of RecvBufferSize bytes, as recv would.
class MemorySource : public TBkIOHandler {
public:
    // Only a reference to the text is kept, so the string must outlive the source.
    explicit MemorySource(const std::string& text) : FText(text) { OpenIO(); }
    // Ignores its arguments, since memory never has to wait. At the end of the text it marks the
    // peer closed and returns 0, the state DetectDisconnect tests.
    std::int32_t FillInputBuffer(bool, std::int32_t, bool) override {
        if (FAt >= FText.size()) {
            MarkPeerClosed();
            return 0;
        }
        // The last block may be shorter; without the minimum the iterators would run past the end
        // of the text.
        const std::size_t n = std::min<std::size_t>(RecvBufferSize, FText.size() - FAt);
        Inbound()->Append(TBkBytes(FText.begin() + FAt, FText.begin() + FAt + n));
        FAt += n;
        return static_cast<std::int32_t>(n);
    }
    // Throws only once the inbound buffer is empty, so lines received before the close can still
    // be read.
    void DetectDisconnect(bool raise, bool) override {
        if (PeerClosed() && raise && Inbound()->Size() == 0) throw EBkConnClosedGracefully();
    }
    void PollSource(std::int32_t) override {}

private:
    const std::string& FText;
    std::size_t FAt = 0;
};

void BM_ReadLineMemory(benchmark::State& state) {
    const std::string text = ShortLines(1 << 20);
    std::int64_t lines = 0;
    for (auto _ : state) {
        // A new source per iteration starts again at offset 0.
        MemorySource source(text);
        // The reading loop has no exit of its own: the graceful-close exception ends it.
        try {
            for (;;) {
                benchmark::DoNotOptimize(source.ReadLine());
                ++lines;
            }
        } catch (const EBkConnClosedGracefully&) {
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    // The count runs over all iterations, and kIsRate divides it by the measured time.
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ReadLineMemory)->Unit(benchmark::kMillisecond);

void BM_ReadLineSocketPair(benchmark::State& state) {
    const std::string text = ShortLines(1 << 20);
    std::int64_t lines = 0;
    for (auto _ : state) {
        int fds[2];
        ::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds);
        TBkIOHandlerStack handler;
        handler.OpenIO();
        handler.Binding()->AttachSocket(fds[0]);
        // Sending needs its own thread: the text can exceed what the socket buffers hold, and send
        // would then block with nobody reading.
        std::thread writer([&] {
            std::size_t done = 0;
            while (done < text.size()) {
                // A send may take only part of the rest, so done advances by what was accepted.
                // MSG_NOSIGNAL turns a closed reader into an error that ends the loop, not a
                // SIGPIPE.
                const ssize_t n = ::send(fds[1], text.data() + done, text.size() - done, MSG_NOSIGNAL);
                if (n <= 0) break;
                done += static_cast<std::size_t>(n);
            }
            ::close(fds[1]);
        });
        try {
            for (;;) {
                benchmark::DoNotOptimize(handler.ReadLine());
                ++lines;
            }
        } catch (const EBkConnClosedGracefully&) {
        }
        // The thread uses fds from this iteration by reference and must be joined before its
        // object is destroyed.
        writer.join();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
    state.counters["lines/s"] = benchmark::Counter(static_cast<double>(lines), benchmark::Counter::kIsRate);
}
// Wall time is used because the work is shared with the writer thread, whose CPU time the main
// thread's clock misses.
BENCHMARK(BM_ReadLineSocketPair)->Unit(benchmark::kMillisecond)->UseRealTime();

// Received-block pattern: 32 KiB blocks in, short lines out by Find + ExtractText.
void BM_BufferBlocksInLinesOut(benchmark::State& state) {
    const std::string text = ShortLines(1 << 20);
    for (auto _ : state) {
        TBkBuffer buffer;
        for (std::size_t at = 0; at < text.size(); at += 32768) {
            const std::size_t n = std::min<std::size_t>(32768, text.size() - at);
            buffer.Append(TBkBytes(text.begin() + at, text.begin() + at + n));
            // Taking end + 1 bytes includes the newline: found at 16, it yields a 17-byte line. A
            // line cut by a block boundary stays in the buffer until the next append completes it.
            for (std::int32_t end; (end = buffer.Find("\n", 0)) >= 0;)
                benchmark::DoNotOptimize(buffer.ExtractText(end + 1));
        }
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) *
                            static_cast<std::int64_t>(text.size()));
}
BENCHMARK(BM_BufferBlocksInLinesOut)->Unit(benchmark::kMillisecond);

// Write-buffer pattern: small appends, then everything out at once.
void BM_BufferSmallAppendsThenExtract(benchmark::State& state) {
    const auto piece = static_cast<std::size_t>(state.range(0));
    const TBkBytes block(piece, 'x');
    TBkBytes out;
    for (auto _ : state) {
        TBkBuffer buffer;
        for (int i = 0; i < 64; ++i) buffer.Append(block);
        // Emptied so that no iteration starts with the previous one's bytes.
        out.clear();
        buffer.ExtractBytes(out);
        benchmark::DoNotOptimize(out.data());
    }
    // The factor 64 matches the appends per iteration: pieces of 40 bytes make 2,560 bytes, pieces
    // of 1,024 make 65,536.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 64 *
                            static_cast<std::int64_t>(piece));
}
BENCHMARK(BM_BufferSmallAppendsThenExtract)->Arg(40)->Arg(1024);

}  // namespace

BENCHMARK_MAIN();
