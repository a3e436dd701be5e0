#include "app/nss/IndexName.h"

#include <cstring>

namespace blinket {

namespace {

// Byte classes of a name: kInLabel for a letter, a digit, "-" or "_", kDot,
// kNot for every other byte.
constexpr unsigned char kInLabel = 0;
constexpr unsigned char kDot = 1;
constexpr unsigned char kNot = 2;
struct TByteClasses {
    unsigned char Of[256] = {};
    constexpr TByteClasses() {
        for (unsigned char& c : Of) c = kNot;
        for (int c = 'a'; c <= 'z'; ++c) Of[c] = kInLabel;
        for (int c = '0'; c <= '9'; ++c) Of[c] = kInLabel;
        Of[static_cast<unsigned char>('-')] = kInLabel;
        Of[static_cast<unsigned char>('_')] = kInLabel;
        Of[static_cast<unsigned char>('.')] = kDot;
    }
};
constexpr TByteClasses kClasses;

bool AllDigits(const char* label, std::size_t size) {
    for (std::size_t i = 0; i < size; ++i)
        if (label[i] < '0' || label[i] > '9') return false;
    return true;
}

// Whether the length bytes at name (lower case) are labels by the rules; the
// top label is the first one (reversed form) or the last (forward form). Run
// over every name of an index when a process maps it: one table look-up and
// one comparison a byte.
bool ValidLabels(const char* name, std::size_t length, bool topFirst) {
    if (length == 0 || length > kMaxIndexName) return false;
    std::size_t start = 0;
    std::size_t lastStart = 0;
    for (;;) {
        std::size_t end = start;
        unsigned char type = kDot;
        while (end < length && (type = kClasses.Of[static_cast<unsigned char>(name[end])]) == kInLabel) ++end;
        if (end < length && type == kNot) return false;
        const std::size_t size = end - start;
        if (size == 0 || size > 63 || name[start] == '-' || name[end - 1] == '-') return false;
        if (end == length) break;
        start = end + 1;
        lastStart = start;
    }
    const std::size_t top = topFirst ? 0 : lastStart;
    std::size_t topEnd = top;
    while (topEnd < length && name[topEnd] != '.') ++topEnd;
    return !AllDigits(name + top, topEnd - top);
}

}  // namespace

void ReverseLabels(const char* name, std::size_t length, char* out) {
    std::size_t end = length;
    std::size_t written = 0;
    while (end > 0) {
        std::size_t start = end;
        while (start > 0 && name[start - 1] != '.') --start;
        std::memcpy(out + written, name + start, end - start);
        written += end - start;
        if (start > 0) out[written++] = '.';
        end = start > 0 ? start - 1 : 0;
    }
}

bool TIndexName::Parse(const char* name, std::size_t length) {
    FLength = 0;
    FForward[0] = FReversed[0] = 0;
    if (length > 0 && name[length - 1] == '.') --length;
    if (length == 0 || length > kMaxIndexName) return false;
    for (std::size_t i = 0; i < length; ++i) {
        const char c = name[i];
        FForward[i] = c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
    }
    FForward[length] = 0;
    if (!ValidLabels(FForward, length, false)) {
        FForward[0] = 0;
        return false;
    }
    ReverseLabels(FForward, length, FReversed);
    FReversed[length] = 0;
    FLength = length;
    return true;
}

bool TIndexName::IsReversedName(const char* name, std::size_t length) { return ValidLabels(name, length, true); }

bool TIndexName::IsLocalhost() const {
    constexpr std::size_t kSize = sizeof "localhost" - 1;
    return FLength >= kSize && std::memcmp(FReversed, "localhost", kSize) == 0 &&
           (FLength == kSize || FReversed[kSize] == '.');
}

bool TIndexName::IsSignalName() const {
    constexpr char kSignal[] = "use-application-dns.net";
    return FLength == sizeof kSignal - 1 && std::memcmp(FForward, kSignal, FLength) == 0;
}

}  // namespace blinket
