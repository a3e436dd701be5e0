// A host name in the two forms the block index uses: as asked, made canonical
// (lower case, without a final dot), and with its labels reversed (the form
// the index sorts and stores). The rules are the index's: labels of 1 to 63
// letters, digits, "-" and "_", none starting or ending with "-", 253
// characters at most, the top label not all digits (so an address is never a
// name). Letters compare case-blind; punycode ("xn--…") is plain ASCII. Text
// only, no allocation, no I/O: used by the module in every process, by the
// index writer and by the tests. A value on the stack; any thread.
#pragma once

#include <cstddef>

namespace blinket {

inline constexpr std::size_t kMaxIndexName = 253;

class TIndexName {
public:
    // Takes the length bytes of name as a lookup or a list gives them: any
    // case, one final dot allowed. False (and the forms empty) when they are
    // not a host name.
    bool Parse(const char* name, std::size_t length);

    // Whether the length bytes at name are a valid name in reversed form, as
    // the index stores it.
    static bool IsReversedName(const char* name, std::size_t length);

    const char* Forward() const { return FForward; }
    const char* Reversed() const { return FReversed; }
    std::size_t Length() const { return FLength; }

    // localhost or a name below it: never answered by the module.
    bool IsLocalhost() const;
    // use-application-dns.net, the browsers' signal name.
    bool IsSignalName() const;

private:
    char FForward[kMaxIndexName + 1] = {};
    char FReversed[kMaxIndexName + 1] = {};
    std::size_t FLength = 0;
};

// Writes the length bytes of a name with its labels in the other order to out
// (length bytes): the reversed form of a forward name, or the forward form of
// a reversed one.
void ReverseLabels(const char* name, std::size_t length, char* out);

}  // namespace blinket
