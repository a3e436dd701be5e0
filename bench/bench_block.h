// What bench/nss_lookup_driver and bench/pac_driver share: the generated
// domains of their made-up blocks, the installed adblock lists read as the
// program reads them, and the median of their rounds.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "app/blocking/BlockSources.h"
#include "app/blocking/BlocklistParser.h"
#include "app/blocking/DomainSet.h"
#include "app/hosts/BoundedRead.h"

namespace bench {

// Domain i of a generated block: letters, a unique tail and a top label,
// about 20 characters on average like the names of the adblock lists.
inline std::string GeneratedDomain(std::size_t i) {
    static const char* const kTops[] = {"com", "net", "org", "io", "de", "info", "co.uk"};
    std::uint64_t state = i * 0x9e3779b97f4a7c15u + 1;
    const auto next = [&state] {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545f4914f6cdd1du;
    };
    std::string name;
    const std::size_t letters = 8 + next() % 7;
    for (std::size_t k = 0; k < letters; ++k) name += char('a' + next() % 26);
    for (std::size_t n = i; n > 0; n /= 36) name += "0123456789abcdefghijklmnopqrstuvwxyz"[n % 36];
    return name + "." + kTops[next() % 7];
}

// The installed lists the program offers (EasyList, EasyPrivacy), merged as
// blocking merges them; Names joins theirs with "+" ("easylist+easyprivacy").
struct TInstalledLists {
    blinket::TDomainSet Set;
    std::string Names;
};

inline TInstalledLists InstalledLists() {
    TInstalledLists lists;
    int source = 0;
    for (const blinket::TOfferedList& list : blinket::OfferedLists()) {
        lists.Set.Add(blinket::ParseHostsList(blinket::ReadListFile(list.Path)), source++);
        lists.Names += (lists.Names.empty() ? "" : "+") + list.Name;
    }
    return lists;
}

inline double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace bench
