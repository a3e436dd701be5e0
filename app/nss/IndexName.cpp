#include "app/nss/IndexName.h"

#include <cstring>

namespace blinket {

namespace {

// Byte classes of a name: 0 not allowed, 1 letter or "_", 2 digit, 3 "-", 4 ".".
struct TByteClasses {
    unsigned char Of[256] = {};
    constexpr TByteClasses() {
        for (int c = 'a'; c <= 'z'; ++c) Of[c] = 1;
        Of[static_cast<unsigned char>('_')] = 1;
        for (int c = '0'; c <= '9'; ++c) Of[c] = 2;
        Of[static_cast<unsigned char>('-')] = 3;
        Of[static_cast<unsigned char>('.')] = 4;
    }
};
constexpr TByteClasses kClasses;

// Whether the length bytes at name (lower case) are labels by the rules; the
// top label is the first one (reversed form) or the last (forward form).
bool ValidLabels(const char* name, std::size_t length, bool topFirst) {
    if (length == 0 || length > kMaxIndexName) return false;
    std::size_t start = 0;
    bool firstAllDigits = false;
    bool lastAllDigits = false;
    while (start <= length) {
        std::size_t end = start;
        bool allDigits = true;
        for (; end < length; ++end) {
            const unsigned char type = kClasses.Of[static_cast<unsigned char>(name[end])];
            if (type == 4) break;
            if (type == 0) return false;
            allDigits = allDigits && type == 2;
        }
        const std::size_t size = end - start;
        if (size == 0 || size > 63 || name[start] == '-' || name[end - 1] == '-') return false;
        if (start == 0) firstAllDigits = allDigits;
        lastAllDigits = allDigits;
        start = end + 1;
    }
    return !(topFirst ? firstAllDigits : lastAllDigits);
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
