// Fuzzes ReadLine and CaptureLines over bytes that arrive in fuzzed chunks,
// and compares every line, split and error with a plain model of the rules:
// lines end at LF with one CR before it dropped; a line longer than the limit
// (CR included) raises or, in split mode, comes back cut at the limit; a peer
// that closes before a line is whole ends the read; the capture stops at an
// empty line, keeps at most the limit + 1 lines and un-doubles a leading "..".
//
// Input: flags, limit selector, 8 chunk sizes, then the bytes of the stream.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "io/BkIOExceptions.h"
#include "platform/rtl/Strings.h"
#include "tests/support/ScriptedIOHandler.h"

using namespace blinket;

namespace {

enum class Outcome { Line, Closed, TooLong, TooManyLines };

// The model: the stream as a reader with a position.
struct Model {
    std::string Data;
    std::size_t Pos = 0;
    int MaxLength;
    bool Split;
    bool LastSplit = false;

    Outcome ReadLine(std::string& line) {
        LastSplit = false;
        const std::string_view rest = std::string_view(Data).substr(Pos);
        const std::size_t lf = rest.find('\n');
        const std::size_t length = lf == std::string_view::npos ? rest.size() : lf;
        if (MaxLength > 0 && length > static_cast<std::size_t>(MaxLength)) {
            if (!Split) return Outcome::TooLong;
            line = std::string(rest.substr(0, MaxLength));
            Pos += MaxLength;
            LastSplit = true;
            return Outcome::Line;
        }
        if (lf == std::string_view::npos) return Outcome::Closed;
        line = std::string(rest.substr(0, lf));
        if (!line.empty() && line.back() == '\r') line.pop_back();
        Pos += lf + 1;
        return Outcome::Line;
    }

    Outcome Capture(std::vector<std::string>& lines, int limit) {
        for (;;) {
            std::string line;
            if (const Outcome o = ReadLine(line); o != Outcome::Line) return o;
            if (line.empty()) return Outcome::Line;
            if (limit > 0 && static_cast<int>(lines.size()) > limit) return Outcome::TooManyLines;
            if (line.rfind("..", 0) == 0) line.erase(0, 1);
            lines.push_back(line);
        }
    }
};

template <typename F>
Outcome Run(F&& read) {
    try {
        read();
        return Outcome::Line;
    } catch (const EBkConnClosedGracefully&) {
        return Outcome::Closed;
    } catch (const EBkReadLnMaxLineLengthExceeded&) {
        return Outcome::TooLong;
    } catch (const EBkMaxCaptureLineExceeded&) {
        return Outcome::TooManyLines;
    }
}

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 10) return 0;
    const std::uint8_t flags = data[0];
    const int maxLength = data[1] == 0 ? 0 : data[1] <= 200 ? data[1] : 16384;
    std::vector<std::uint16_t> chunks;
    for (int i = 2; i < 10; ++i) chunks.push_back(data[i] == 255 ? 4096 : data[i]);
    const std::string stream(reinterpret_cast<const char*>(data) + 10, size - 10);

    const bool split = flags & 1;
    const bool timed = flags & 2;  // explicit time-outs, with silences in between
    const int linesBefore = (flags >> 2) & 7;
    const int captureLimit = (flags & 0x20) ? data[1] % 8 : 1024;

    test::TScriptedIOHandler handler;
    handler.Stream(stream, chunks);
    handler.MaxLineLength = maxLength;
    handler.MaxLineAction = split ? maSplit : maException;
    Model model{stream, 0, maxLength, split};

    auto readLine = [&](std::string& line) {
        for (;;) {
            line = timed ? handler.ReadLine(BkLF, 1000) : handler.ReadLine();
            if (!handler.LastLineTimedOut()) return;
            Check(line.empty());
        }
    };

    for (int i = 0; i < linesBefore; ++i) {
        std::string line, expected;
        const Outcome got = Run([&] { readLine(line); });
        const Outcome want = model.ReadLine(expected);
        Check(got == want);
        if (got != Outcome::Line) return 0;
        Check(line == expected);
        Check(handler.LastLineSplit() == model.LastSplit);
    }

    TStringList captured;
    std::int32_t count = -1;
    handler.CaptureLineLimit = captureLimit;
    std::vector<std::string> expected;
    const Outcome got = Run([&] { handler.CaptureLines(&captured, count, "", true); });
    const Outcome want = model.Capture(expected, captureLimit);
    Check(got == want);
    Check(captured.Count() == static_cast<int>(expected.size()));
    for (int i = 0; i < captured.Count(); ++i) Check(captured.Get(i) == expected[i]);
    if (got == Outcome::Line) Check(count == static_cast<std::int32_t>(expected.size()));

    // Whatever remains reads to the end the same way.
    while (got == Outcome::Line) {
        std::string line, wanted;
        const Outcome next = Run([&] { readLine(line); });
        Check(next == model.ReadLine(wanted));
        if (next != Outcome::Line) break;
        Check(line == wanted);
    }
    return 0;
}
