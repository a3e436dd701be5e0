// TBkURI: splits a request target or an absolute URI into its parts; UrlDecode
// undoes percent escapes. Pure text work; any thread.
#pragma once

#include <string>
#include <string_view>

namespace blinket {

// "%hh" becomes the byte hh; a malformed escape is dropped with the (at most two)
// characters after "%". "+" stays "+".
std::string UrlDecode(std::string_view text);

class TBkURI {
public:
    TBkURI() = default;
    explicit TBkURI(std::string_view text);

    // Fills every part from text; backslashes count as slashes.
    void ParseURI(std::string_view text);

    std::string DocumentPart;
    std::string SchemePart;
    std::string FullText;
    std::string PortPart;
    std::string PathPart;
    std::string HostPart;
    std::string FragmentPart;
    std::string UserPart;
    std::string PasswordPart;
    // From the first "?" (or, without one, the first "=") up to any "#".
    std::string ParamsPart;
    bool IsIPv6Host = false;
};

}  // namespace blinket
