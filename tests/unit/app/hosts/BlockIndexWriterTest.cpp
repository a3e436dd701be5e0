// The block index writer: names made canonical and merged by the strength of
// their rules, the header's address and flags, and what it refuses. Every index
// it writes must pass the reader's check.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/hosts/BlockIndexWriter.h"
#include "app/nss/BlockIndex.h"

using namespace blinket;

namespace {

// A failed check is recorded with EXPECT because ASSERT cannot be used in a function that returns
// a value; the test then goes on with the index as Check left it. Callers keep the bytes in a
// named variable for as long as they use the index.
TBlockIndex Checked(const std::string& bytes) {
    TBlockIndex index;
    EXPECT_EQ(TIndexProblem::None, TBlockIndex::Check(bytes.data(), bytes.size(), index));
    return index;
}

// The entries as "rule name" in stored (reversed) form, in file order.
std::vector<std::string> Entries(const TBlockIndex& index) {
    std::vector<std::string> entries;
    for (std::uint32_t i = 0; i < index.Count(); ++i) {
        TIndexEntry entry;
        EXPECT_TRUE(index.Entry(i, entry));
        // The rule is printed as its number: 1 for Subtree, 2 for Exact, 3 for Allowed in the
        // expectations below. The name is taken with its length, so nothing here needs it to end
        // in a zero byte.
        entries.push_back(std::to_string(int(entry.Rule)) + " " + std::string(entry.Name, entry.Length));
    }
    return entries;
}

}  // namespace

TEST(BlockIndexWriter, MergesEachNameIntoItsStrongestRule) {
    const TBuiltBlockIndex built = BuildBlockIndex({
        {"Ads.Example.com.", TIndexRule::Exact},
        {"ads.example.com", TIndexRule::Subtree},  // subtree over exact
        {"ok.example.com", TIndexRule::Subtree},
        {"OK.example.com", TIndexRule::Allowed},  // allowed over subtree
        {"ok.example.com.", TIndexRule::Exact},
        {"b.test", TIndexRule::Exact},
        {"b.test", TIndexRule::Exact},
        {"example-x.com", TIndexRule::Subtree},
        {"example.com", TIndexRule::Subtree},
    });
    // Nine inputs make five names, so four count as duplicates: one for ads.example.com, two for
    // ok.example.com and one for b.test. Capitals and a final dot do not make a name different.
    EXPECT_EQ(5u, built.Entries);
    EXPECT_EQ(4u, built.Duplicates);
    EXPECT_EQ(0u, built.Localhost);
    const TBlockIndex index = Checked(built.Bytes);
    // Entries are in byte order of the reversed names. As '-' (0x2D) sorts before '.' (0x2E),
    // com.example-x lands between com.example and the names under it, so a domain's subtree need
    // not follow it directly.
    EXPECT_EQ((std::vector<std::string>{"1 com.example", "1 com.example-x", "1 com.example.ads", "3 com.example.ok",
                                        "2 test.b"}),
              Entries(index));
}

TEST(BlockIndexWriter, HeaderCarriesTheAddressAndTheFlags) {
    const struct {
        const char* address;
        bool signal;
        unsigned char bytes[4];
        std::uint32_t flags;
    } cases[] = {
        {"192.0.2.80", true, {192, 0, 2, 80}, 0},
        {"127.0.0.1", false, {127, 0, 0, 1}, kIndexNoSignal},
    };
    for (const auto& c : cases) {
        TBlockIndexOptions options;
        options.Address = c.address;
        options.AnswerSignalName = c.signal;
        const std::string bytes = BuildBlockIndex({{"ads.example", TIndexRule::Subtree}}, options).Bytes;
        const TBlockIndex index = Checked(bytes);
        EXPECT_EQ(0, std::memcmp(c.bytes, index.Address(), 4)) << c.address;
        // 11 is the length of the reversed name example.ads; each record has two bytes besides its
        // name.
        EXPECT_EQ(c.flags, index.Flags()) << c.address;
        // The layout the format documents: header, one offset, one record.
        EXPECT_EQ(kIndexHeaderBytes + 4 + 2 + 11, bytes.size());
        // Compared with memcmp over 12 bytes, eight letters and four more, because a string
        // comparison would stop at the first zero byte.
        EXPECT_EQ(0, std::memcmp(bytes.data(), "BLKTINDX\x01\0\0\0", 12));
    }
    // No entries still make a valid index: the bare header, with a count of zero.
    const std::string empty = BuildBlockIndex({}).Bytes;
    EXPECT_EQ(kIndexHeaderBytes, empty.size());
    EXPECT_EQ(0u, Checked(empty).Count());
}

TEST(BlockIndexWriter, RefusesWhatCannotBeAnIndexAndLeavesOutLocalhost) {
    // Entries are numbered from 1 in the messages, so a good first entry and a bad second one give
    // "entry 2". The cast to 0 makes a rule that is none of the three.
    const struct {
        std::vector<TBlockEntry> entries;
        const char* address;
        const char* message;  // empty: built
    } cases[] = {
        {{{"ok.example", TIndexRule::Subtree}, {"bad name.example", TIndexRule::Subtree}}, "192.0.2.80",
         "entry 2 is not a host name"},
        {{{"", TIndexRule::Subtree}}, "192.0.2.80", "entry 1 is not a host name"},
        {{{"1.2.3.4", TIndexRule::Exact}}, "192.0.2.80", "entry 1 is not a host name"},
        {{{"ok.example", static_cast<TIndexRule>(0)}}, "192.0.2.80", "entry 1 has no rule"},
        {{{"ok.example", TIndexRule::Subtree}}, "::1", "the index address ::1 is not an IPv4 address"},
        {{{"ok.example", TIndexRule::Subtree}}, "192.0.2", "the index address 192.0.2 is not an IPv4 address"},
        {{{"localhost", TIndexRule::Subtree}, {"a.localhost.", TIndexRule::Exact}, {"ok.example", TIndexRule::Exact}},
         "192.0.2.80", ""},
    };
    for (const auto& c : cases) {
        TBlockIndexOptions options;
        options.Address = c.address;
        if (*c.message == 0) {
            const TBuiltBlockIndex built = BuildBlockIndex(c.entries, options);
            // Of the three entries, localhost and a.localhost (its final dot ignored) are counted
            // and dropped instead of refused, which leaves ok.example alone in the index.
            EXPECT_EQ(2u, built.Localhost);
            EXPECT_EQ(1u, Checked(built.Bytes).Count());
            continue;
        }
        try {
            BuildBlockIndex(c.entries, options);
            ADD_FAILURE() << "built: " << c.message;
        } catch (const EBlocklist& e) {
            EXPECT_EQ(c.message, e.Message);
        }
    }
}
