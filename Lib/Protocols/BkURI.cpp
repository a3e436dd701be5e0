/*
 * Splits a URI by cutting pieces off a working copy from the left: scheme, then user info, host
 * and port, then path, document, parameters and fragment. A text without "://" is taken as a
 * request target and skips the authority step. No part is percent-decoded here; UrlDecode is a
 * separate step for the caller.
 */
#include "Lib/Protocols/BkURI.h"

#include <algorithm>

#include "Lib/System/BkGlobal.h"

namespace blinket {

namespace {

int HexDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

std::string UrlDecode(std::string_view text) {
    std::string result;
    result.reserve(text.size());
    std::size_t i = 0;
    while (i < text.size()) {
        if (text[i] != '%') {
            result += text[i++];
            continue;
        }
        // At the end of the text this view is shorter than two characters. "%41" gives "A", a
        // final "%4" gives the byte 4, and a lone final "%" has no digits and is dropped.
        const std::string_view digits = text.substr(i + 1, 2);
        int value = digits.empty() ? -1 : 0;
        for (char c : digits) {
            const int digit = HexDigit(c);
            if (digit < 0) {
                value = -1;
                break;
            }
            value = value * 16 + digit;
        }
        if (value >= 0) result += static_cast<char>(value);
        // Skips the "%" and the characters examined, even when they were no hex digits: "a%zzb"
        // gives "ab".
        i += 1 + digits.size();
    }
    return result;
}

TBkURI::TBkURI(std::string_view text) {
    if (!text.empty()) ParseURI(text);
}

void TBkURI::ParseURI(std::string_view text) {
    FullText.assign(text);
    std::replace(FullText.begin(), FullText.end(), '\\', '/');
    // Fetch removes what it returns, so the cutting is done on a copy and FullText keeps the whole
    // text.
    std::string w = FullText;
    DocumentPart.clear();
    SchemePart.clear();
    PortPart.clear();
    PathPart.clear();
    HostPart.clear();
    FragmentPart.clear();
    UserPart.clear();
    PasswordPart.clear();
    ParamsPart.clear();
    IsIPv6Host = false;

    const std::size_t schemeEnd = w.find("://");
    const bool absolute = schemeEnd != std::string::npos;
    if (absolute) {
        SchemePart = w.substr(0, schemeEnd);
        w.erase(0, schemeEnd + 3);
        std::string authority = Fetch(w, "/");
        if (authority.find('@') != std::string::npos) {
            std::string userInfo = Fetch(authority, "@");
            UserPart = Fetch(userInfo, ":");
            // A password without a user name is discarded: ":secret@host" leaves both parts empty.
            PasswordPart = UserPart.empty() ? std::string() : userInfo;
        }
        const std::size_t open = authority.find('[');
        const std::size_t close = authority.find(']');
        if (open != std::string::npos && close != std::string::npos && open < close) {
            HostPart = authority.substr(open + 1, close - open - 1);
            authority.erase(0, close + 1);
            // For "[::1]:8080" the rest is ":8080" by now; this drops the colon and leaves "8080"
            // as the port. The host is stored without its brackets.
            Fetch(authority, ":");
            IsIPv6Host = true;
        } else {
            HostPart = Fetch(authority, ":");
        }
        PortPart = authority;
    }

    // Positions are 1-based here; 0 means "not found".
    std::size_t p = w.find('?');
    if (p == std::string::npos) p = w.find('=');
    p = p == std::string::npos ? 0 : p + 1;
    // The search starts at the parameters and runs backwards, so a slash inside them does not
    // count: "/a/b?u=/c" has the path "/a/" and the document "b".
    const std::size_t slash = p > 0 ? w.rfind('/', p - 1) : w.rfind('/');
    const std::size_t s = slash == std::string::npos ? 0 : slash + 1;

    PathPart = (absolute ? "/" : "") + w.substr(0, s);
    if (p > 0) {
        DocumentPart = w.substr(0, p - 1);
        ParamsPart = w.substr(p - 1);
    } else {
        DocumentPart = w;
    }
    DocumentPart.erase(0, std::min(s, DocumentPart.size()));

    // A request target keeps a "#" in its document; only an absolute URI is cut there. A "#" in
    // the parameters is split off in both cases, unless a fragment was already found.
    if (absolute && DocumentPart.find('#') != std::string::npos) {
        const std::string before = Fetch(DocumentPart, "#");
        FragmentPart = DocumentPart;
        DocumentPart = before;
    }
    if (FragmentPart.empty() && ParamsPart.find('#') != std::string::npos) {
        const std::string before = Fetch(ParamsPart, "#");
        FragmentPart = ParamsPart;
        ParamsPart = before;
    }
}

}  // namespace blinket
