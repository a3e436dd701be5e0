#include "app/blocking/BlocklistParser.h"

#include <arpa/inet.h>

#include <string_view>
#include <unordered_set>

#include "Lib/System/BkGlobal.h"
#include "app/hosts/BlockAddress.h"
#include "app/hosts/HostName.h"
#include "platform/rtl/AsciiText.h"

namespace blinket {

namespace {

bool IsSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::vector<std::string> Fields(std::string_view line) {
    std::vector<std::string> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && IsSpace(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !IsSpace(line[i])) ++i;
        if (i > start) fields.emplace_back(line.substr(start, i - start));
    }
    return fields;
}

// An IPv4 or IPv6 address; an IPv6 one may carry its zone ("fe80::1%lo0").
bool IsAddress(const std::string& text) {
    unsigned char buffer[16];
    const std::string address = text.substr(0, text.find('%'));
    return ::inet_pton(AF_INET, text.c_str(), buffer) == 1 || ::inet_pton(AF_INET6, address.c_str(), buffer) == 1;
}

// The addresses blocklists send names to, so that nothing answers them.
bool IsBlockingAddress(const std::string& address) {
    return address == "0.0.0.0" || address == "127.0.0.1" || address == "::" || address == "::1" ||
           address == kBrowserAddress;
}

// Characters that only adblock rules use; a line holding one is a rule, not
// a hosts line or a name.
bool HasRuleCharacter(std::string_view line) { return line.find_first_of("|/*^$@&?=,~") != std::string_view::npos; }

// "site##.banner", "site#@#.ad", "site#?#…", "site#$#…": a "#" glued to what
// comes before and followed by another within three characters. A hosts
// comment starts a line or follows a space.
bool IsCosmeticRule(std::string_view line) {
    for (std::size_t i = line.find('#', 1); i != std::string_view::npos; i = line.find('#', i + 1)) {
        const std::size_t next = line.find('#', i + 1);
        if (!IsSpace(line[i - 1]) && next != std::string_view::npos && next <= i + 3) return true;
    }
    return false;
}

// "##.banner", "#@#.ad": a cosmetic rule for every site, which in a hosts
// list would read as a comment.
bool IsGenericCosmeticRule(std::string_view line) {
    for (const char* start : {"##", "#@#", "#?#", "#$#", "#%#"})
        if (line.starts_with(start)) return true;
    return false;
}

// The parts of "||name^" or "||name^$options"; false for every other rule
// (a path, a wildcard, a rule without the "^" that ends a name).
bool DomainRule(std::string_view rule, std::string& name, bool& hasOptions, std::string_view& options) {
    if (!rule.starts_with("||")) return false;
    const std::size_t caret = rule.find('^', 2);
    if (caret == std::string_view::npos || caret == 2) return false;
    if (caret + 1 != rule.size() && rule[caret + 1] != '$') return false;
    const std::string_view written = rule.substr(2, caret - 2);
    if (written.find_first_of("/*|$") != std::string_view::npos) return false;
    name.assign(written);
    hasOptions = caret + 1 != rule.size();
    options = hasOptions ? rule.substr(caret + 2) : std::string_view();
    return true;
}

// What options do to a domain rule. Ordered: a rule with several options
// counts as limited by the first kind of these it has.
enum class TLimit { None, Site, Type, Cosmetic, Other };

// What one option ("third-party", "~script", "domain=a.example") does.
TLimit OptionLimit(std::string_view written) {
    const std::size_t equals = written.find('=');
    const std::string option = LowerCase(written.substr(0, equals));
    if (equals != std::string_view::npos) {
        if (option == "domain" || option == "from" || option == "to" || option == "denyallow") return TLimit::Site;
        return option == "method" ? TLimit::Type : TLimit::Other;
    }
    static const std::unordered_set<std::string> kNone = {"third-party", "3p", "important", "all", "document", "doc"};
    static const std::unordered_set<std::string> kSite = {
        "~third-party", "~3p", "first-party", "1p", "~first-party", "~1p", "strict1p", "strict3p",
        "strict-first-party", "strict-third-party"};
    static const std::unordered_set<std::string> kTypes = {
        "script", "image", "stylesheet", "css", "object", "object-subrequest", "xmlhttprequest", "xhr",
        "subdocument", "frame", "ping", "beacon", "websocket", "webrtc", "media", "font", "other", "popup",
        "popunder", "inline-script", "inline-font", "document", "doc", "all"};
    static const std::unordered_set<std::string> kCosmetic = {"elemhide", "ehide", "generichide", "ghide",
                                                              "specifichide", "shide"};
    if (kNone.count(option) != 0) return TLimit::None;
    if (kSite.count(option) != 0) return TLimit::Site;
    // "~script" (every type but one) is a limit on types too.
    if (kTypes.count(option.starts_with('~') ? option.substr(1) : option) != 0) return TLimit::Type;
    if (kCosmetic.count(option) != 0) return TLimit::Cosmetic;
    return TLimit::Other;
}

TLimit OptionsLimit(std::string_view options) {
    TLimit limit = TLimit::None;
    std::size_t start = 0;
    for (;;) {
        std::size_t end = options.find(',', start);
        if (end == std::string_view::npos) end = options.size();
        // An empty option ("||name^$", "$a,,b") is a rule written wrong.
        const TLimit one = end == start ? TLimit::Other : OptionLimit(options.substr(start, end - start));
        if (one != TLimit::None && (limit == TLimit::None || one < limit)) limit = one;
        if (end == options.size()) return limit;
        start = end + 1;
    }
}

// Whether text is an adblock-style list: a header or a domain rule at the
// start of some line.
bool IsAdblockList(const std::string& text) {
    if (text.starts_with("[Adblock") || text.starts_with("||") || text.starts_with("@@")) return true;
    return text.find("\n||") != std::string::npos || text.find("\n@@") != std::string::npos;
}

class TParser {
public:
    THostsList List;
    bool Adblock = false;
    std::size_t Cap = SIZE_MAX;

    void Line(int number, std::string_view line) {
        line = AsciiTrim(line);
        if (line.empty() || line.front() == '!' || line.front() == '[') return;
        const bool exception = line.starts_with("@@");
        if (exception || line.starts_with("||")) {
            std::string name;
            bool hasOptions = false;
            std::string_view options;
            if (!DomainRule(exception ? line.substr(2) : line, name, hasOptions, options)) {
                Skip(TLimit::Other);
                return;
            }
            const TLimit limit = hasOptions ? OptionsLimit(options) : TLimit::None;
            if (limit != TLimit::None) {
                Skip(limit);
                return;
            }
            if (exception) Take(List.Exceptions, FExceptions, number, name);
            else Take(List.Domains, FDomains, number, name, true);
            return;
        }
        if (IsCosmeticRule(line) || (Adblock && IsGenericCosmeticRule(line))) {
            Skip(TLimit::Cosmetic);
            return;
        }
        line = line.substr(0, line.find('#'));
        if (HasRuleCharacter(line)) {
            Skip(TLimit::Other);
            return;
        }
        std::vector<std::string> fields = Fields(line);
        if (fields.empty()) return;
        std::size_t first = 0;
        if (IsAddress(fields[0])) {
            if (!IsBlockingAddress(fields[0])) {
                Reject(number, fields[0], "keeps its own address");
                return;
            }
            first = 1;
        } else if (Adblock) {
            // In an adblock list a bare word is a part of an address ("_chartbeat.js"), not a host.
            Skip(TLimit::Other);
            return;
        }
        for (std::size_t i = first; i < fields.size(); ++i) Take(List.Names, FNames, number, fields[i]);
    }

private:
    std::unordered_set<std::string> FDomains, FNames, FExceptions;

    void Reject(int number, const std::string& written, const char* reason) {
        ++List.RejectedCount;
        if (List.Rejected.size() < kKeptRejects) List.Rejected.push_back({number, written, reason});
    }

    void Skip(TLimit limit) {
        TSkippedRules& skipped = List.Skipped;
        ++(limit == TLimit::Site       ? skipped.SiteLimited
           : limit == TLimit::Type     ? skipped.TypeLimited
           : limit == TLimit::Cosmetic ? skipped.Cosmetic
                                       : skipped.Other);
    }

    // The name in its stored form, or false (with the reason kept) when it is none.
    // subtree: the name stands for everything under it too, so it must not
    // cover one of the system's own names either ("||localdomain^").
    bool Valid(int number, const std::string& written, bool subtree, std::string& name) {
        name = LowerCase(written);
        if (name.size() > 1 && name.back() == '.') name.pop_back();
        // The system's own names; blocklists carry them in their header.
        if (subtree ? !SystemNameUnder(name).empty() : IsSystemName(name)) return false;
        if (!IsHostName(name)) {
            Reject(number, written, IsAddress(name) ? "an address, not a host name" : "not a host name");
            return false;
        }
        return true;
    }

    void Take(std::vector<TListName>& names, std::unordered_set<std::string>& seen, int number,
              const std::string& written, bool subtree = false) {
        std::string name;
        if (List.PastCapAt != 0 || !Valid(number, written, subtree, name)) return;
        if (!seen.insert(name).second) {
            ++List.Duplicates;
            return;
        }
        const bool exceptions = &names == &List.Exceptions;
        if ((exceptions ? names.size() : List.Domains.size() + List.Names.size()) == Cap) {
            List.PastCapAt = number;
            List.PastCapExceptions = exceptions;
            return;
        }
        names.push_back({std::move(name), number});
    }
};

}  // namespace

THostsList ParseHostsList(const std::string& text, std::size_t cap) {
    TParser parser;
    parser.Adblock = IsAdblockList(text);
    parser.Cap = cap;
    int number = 0;
    std::size_t start = 0;
    while (start < text.size() && parser.List.PastCapAt == 0) {
        std::size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        parser.Line(++number, std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    return std::move(parser.List);
}

}  // namespace blinket
