// The block index reader: how names are judged (the most specific entry wins),
// which names count as host names, and that the check refuses every damaged
// index. Indexes come from the writer, so these also hold the two together.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "app/hosts/BlockIndexWriter.h"
#include "app/nss/BlockIndex.h"

using namespace blinket;

namespace {

// EXPECT and not ASSERT, because GoogleTest's fatal checks need a function returning void. After a
// failed check the caller goes on with an empty index, so its own expectations fail too. Callers
// keep the bytes in a named string for as long as they use the index.
TBlockIndex Checked(const std::string& bytes) {
    TBlockIndex index;
    EXPECT_EQ(TIndexProblem::None, TBlockIndex::Check(bytes.data(), bytes.size(), index));
    return index;
}

std::string Label(char c, std::size_t size) { return std::string(size, c); }

// A name of exactly size characters: labels of 63 and a last one of "com".
std::string NameOfSize(std::size_t size) {
    // For 253 the loop runs while the name has at most 185 characters: three times, giving 3 * 64
    // = 192. The last label then gets 253 - 192 - 4 = 57 letters and ".com" adds 4, which makes
    // 253.
    std::string name;
    while (name.size() + 64 + 4 <= size) name += Label('a', 63) + ".";
    // The loop stops with fewer than 68 characters left to fill, so this label never exceeds 63. A
    // size below 4 would wrap the unsigned subtraction.
    name += Label('b', size - name.size() - 4) + ".com";
    return name;
}

// The checksum recomputed after a deliberate change, so that the structural
// checks behind it are reached.
void Reseal(std::string& bytes) {
    // The bytes are changed in place and must hold at least a whole header, since the checksum
    // field lies inside it.
    auto* data = reinterpret_cast<unsigned char*>(bytes.data());
    StoreIndexU32(data + kIndexChecksumAt, IndexChecksum(data, bytes.size()));
}

// example.com nests three deep, subtree, allowed, subtree, so that each level overrides the one
// above. The other entries bring an exact name alone and one inside a subtree, capitals with a
// closing dot that the writer has to normalise, an underscore, and a name of 253 characters, the
// longest accepted.
const std::vector<TBlockEntry> kEntries = {
    {"example.com", TIndexRule::Subtree},
    {"allowed.example.com", TIndexRule::Allowed},
    {"blocked.allowed.example.com", TIndexRule::Subtree},
    {"only.test", TIndexRule::Exact},
    {"zone.test", TIndexRule::Subtree},
    {"exact.zone.test", TIndexRule::Exact},
    {"open.zone.test", TIndexRule::Allowed},
    {"xn--bcher-kva.example", TIndexRule::Subtree},
    {"Mixed.Case.ORG.", TIndexRule::Subtree},
    {"ad_server.net", TIndexRule::Exact},
    {NameOfSize(253), TIndexRule::Exact},
};

}  // namespace

TEST(BlockIndex, TheMostSpecificEntryDecides) {
    const std::string bytes = BuildBlockIndex(kEntries).Bytes;
    const TBlockIndex index = Checked(bytes);
    // The reason tells apart two passes that look alike: an allowed entry decided, or nothing
    // matched. notexample.com ends in the same letters as example.com but not at a dot, so it is
    // no child of it. Capitals and one closing dot in the question make no difference.
    const struct {
        std::string name;
        TIndexAnswer answer;
        TIndexReason reason;
    } cases[] = {
        {"example.com", TIndexAnswer::Block, TIndexReason::Subtree},
        {"ads.example.com", TIndexAnswer::Block, TIndexReason::Subtree},
        {"a.b.c.d.example.com", TIndexAnswer::Block, TIndexReason::Subtree},
        {"com", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"notexample.com", TIndexAnswer::Pass, TIndexReason::Unlisted},
        // "-" sorts before "." in the reversed names: the neighbours of a subtree.
        {"example-x.com", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"ads.example-x.com", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"example.co", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"allowed.example.com", TIndexAnswer::Pass, TIndexReason::Allowed},
        {"cdn.allowed.example.com", TIndexAnswer::Pass, TIndexReason::Allowed},
        {"blocked.allowed.example.com", TIndexAnswer::Block, TIndexReason::Subtree},
        {"x.blocked.allowed.example.com", TIndexAnswer::Block, TIndexReason::Subtree},
        {"only.test", TIndexAnswer::Block, TIndexReason::Exact},
        {"sub.only.test", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"test", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"exact.zone.test", TIndexAnswer::Block, TIndexReason::Exact},
        // An exact entry does not decide for the names below it; the subtree above does.
        {"a.exact.zone.test", TIndexAnswer::Block, TIndexReason::Subtree},
        {"open.zone.test", TIndexAnswer::Pass, TIndexReason::Allowed},
        {"x.open.zone.test", TIndexAnswer::Pass, TIndexReason::Allowed},
        {"xn--bcher-kva.example", TIndexAnswer::Block, TIndexReason::Subtree},
        {"WWW.XN--BCHER-KVA.EXAMPLE", TIndexAnswer::Block, TIndexReason::Subtree},
        {"mixed.case.org", TIndexAnswer::Block, TIndexReason::Subtree},
        {"ad_server.net", TIndexAnswer::Block, TIndexReason::Exact},
        {"EXAMPLE.COM.", TIndexAnswer::Block, TIndexReason::Subtree},
        {NameOfSize(253), TIndexAnswer::Block, TIndexReason::Exact},
        {NameOfSize(253) + ".", TIndexAnswer::Block, TIndexReason::Exact},
    };
    for (const auto& c : cases) {
        const TIndexVerdict verdict = index.Judge(c.name.data(), c.name.size());
        EXPECT_EQ(c.answer, verdict.Answer) << c.name;
        EXPECT_EQ(c.reason, verdict.Reason) << c.name;
    }
}

// Judge returns the number of the deciding entry along with the answer, and Entry turns that
// number back into the stored name and rule. For a.exact.zone.test the number must lead to
// zone.test, not to the nearer exact entry.
TEST(BlockIndex, TheDecidingEntryIsNamed) {
    const std::string bytes = BuildBlockIndex(kEntries).Bytes;
    const TBlockIndex index = Checked(bytes);
    const struct {
        const char* name;
        const char* entry;  // reversed, as stored
        TIndexRule rule;
    } cases[] = {
        {"x.blocked.allowed.example.com", "com.example.allowed.blocked", TIndexRule::Subtree},
        {"cdn.allowed.example.com", "com.example.allowed", TIndexRule::Allowed},
        {"a.exact.zone.test", "test.zone", TIndexRule::Subtree},
        {"only.test", "test.only", TIndexRule::Exact},
    };
    for (const auto& c : cases) {
        const TIndexVerdict verdict = index.Judge(c.name, std::strlen(c.name));
        TIndexEntry entry;
        // Fatal, because the lines after it read the entry that this call fills in.
        ASSERT_TRUE(index.Entry(verdict.Entry, entry)) << c.name;
        // The stored name is taken by its length and not as a C string, as the index keeps a
        // length before each name.
        EXPECT_EQ(c.entry, std::string(entry.Name, entry.Length)) << c.name;
        EXPECT_EQ(c.rule, entry.Rule) << c.name;
    }
    TIndexEntry entry;
    // Count itself is already one too many, and Entry reports that by returning false.
    EXPECT_FALSE(index.Entry(index.Count(), entry));
}

TEST(BlockIndex, OnlyHostNamesAreJudged) {
    // The index blocks every name under "com" and "example", so any of these
    // that were taken as a name would be blocked.
    const std::string bytes =
        BuildBlockIndex({{"com", TIndexRule::Subtree}, {"example", TIndexRule::Subtree}}).Bytes;
    const TBlockIndex index = Checked(bytes);
    // The limits are tried one step beyond: 254 characters, a label of 64, two closing dots. The
    // name with a zero byte is given its length, 13, or the string would end at "ads". The literal
    // with the two UTF-8 bytes is split because the "c" after them is a hex digit and would be
    // read into the escape.
    const std::string notNames[] = {
        "",
        ".",
        "..",
        "example.com..",
        ".example.com",
        "a..example.com",
        NameOfSize(254),
        NameOfSize(253) + "..",
        Label('a', 64) + ".com",
        "-ads.example",
        "ads-.example",
        "ad server.example",
        "ads.example:80",
        "ads/x.example",
        "b\xc3\xbc" "cher.example",
        std::string("ads\0x.example", 13),
        "*.example",
        "1.2.3.4",
        "10.0.0.com.1",
    };
    for (const std::string& name : notNames) {
        const TIndexVerdict verdict = index.Judge(name.data(), name.size());
        EXPECT_EQ(TIndexAnswer::Pass, verdict.Answer) << name;
        // The reason matters as much as the answer here: Unlisted would mean that the text had
        // been taken for a name and looked up.
        EXPECT_EQ(TIndexReason::NotAHostName, verdict.Reason) << name;
    }
    // A label of 63 and digits anywhere but in the top label are a name's.
    const std::string names[] = {Label('a', 63) + ".com", "1.2.3.com", "123.example", "0-0.example", "com"};
    for (const std::string& name : names)
        EXPECT_EQ(TIndexAnswer::Block, index.Judge(name.data(), name.size()).Answer) << name;
}

TEST(BlockIndex, LocalhostPassesAndTheSignalNameDoesNotExist) {
    // An index written by hand may list what the writer leaves out.
    TBuiltBlockIndex built = BuildBlockIndex({{"use-application-dns.net", TIndexRule::Subtree},
                                              {"localhost", TIndexRule::Subtree},
                                              {"ads.localhost", TIndexRule::Subtree},
                                              {"localhost.example", TIndexRule::Subtree}});
    // Of the four entries the writer drops localhost and ads.localhost and counts them here.
    // localhost.example stays, since only the top label makes a name local.
    EXPECT_EQ(2u, built.Localhost);
    EXPECT_EQ(2u, built.Entries);
    const TBlockIndex index = Checked(built.Bytes);
    // The signal name gets its own answer although a subtree entry lists it, so it is recognised
    // before the entries count. That holds for the exact name alone: x.use-application-dns.net is
    // an ordinary child and the subtree blocks it.
    const struct {
        const char* name;
        TIndexAnswer answer;
        TIndexReason reason;
    } cases[] = {
        {"localhost", TIndexAnswer::Pass, TIndexReason::Localhost},
        {"LOCALHOST.", TIndexAnswer::Pass, TIndexReason::Localhost},
        {"ads.localhost", TIndexAnswer::Pass, TIndexReason::Localhost},
        {"localhost.example", TIndexAnswer::Block, TIndexReason::Subtree},
        {"notlocalhost", TIndexAnswer::Pass, TIndexReason::Unlisted},
        {"use-application-dns.net", TIndexAnswer::NoSuchName, TIndexReason::SignalName},
        {"Use-Application-DNS.net.", TIndexAnswer::NoSuchName, TIndexReason::SignalName},
        {"x.use-application-dns.net", TIndexAnswer::Block, TIndexReason::Subtree},
    };
    for (const auto& c : cases) {
        const TIndexVerdict verdict = index.Judge(c.name, std::strlen(c.name));
        EXPECT_EQ(c.answer, verdict.Answer) << c.name;
        EXPECT_EQ(c.reason, verdict.Reason) << c.name;
    }

    // The flag makes the signal name an ordinary one: listed here, so blocked.
    TBlockIndexOptions options;
    // With this off, the writer sets kIndexNoSignal in the header, so the choice travels with the
    // index and Judge needs no option of its own.
    options.AnswerSignalName = false;
    const std::string plain = BuildBlockIndex({{"use-application-dns.net", TIndexRule::Exact}}, options).Bytes;
    const TBlockIndex noSignal = Checked(plain);
    EXPECT_EQ(kIndexNoSignal, noSignal.Flags());
    EXPECT_EQ(TIndexReason::Exact, noSignal.Judge("use-application-dns.net", 23).Reason);
    const std::string none = BuildBlockIndex({}, options).Bytes;
    // An index without entries is valid too. It lists nothing, so with the flag set the signal
    // name passes as any unlisted name does.
    EXPECT_EQ(TIndexReason::Unlisted, Checked(none).Judge("use-application-dns.net", 23).Reason);
}

// Against a plain reading of the rules, on random entries and names drawn from
// few labels so that parents, children and neighbours meet often.
TEST(BlockIndex, JudgesAsTheRulesSayOnRandomLists) {
    // Chosen to lie close together: "a", "a-", "a0", "a_b" and "ab" differ only in what follows
    // the first letter, which is where a search in sorted names can land on the wrong neighbour.
    const std::vector<std::string> labels = {"a", "b", "a-", "ab", "a0", "a_b", "b-a", "com", "ads", "x"};
    // The seed is fixed, and the numbers are cut down with % and not with a standard distribution,
    // whose results differ between libraries. A failing round therefore comes back the same
    // everywhere.
    std::mt19937 random(33);
    const auto name = [&](int most) {
        std::string text;
        const int count = 1 + int(random() % unsigned(most));
        for (int i = 0; i < count; ++i) {
            std::string label = labels[random() % labels.size()];
            // A label may not end in a hyphen, so "a-" becomes "a-z". Without this, such names
            // would be judged NotAHostName, which the expected reasons below do not cover.
            if (label.back() == '-') label += "z";
            text += (i ? "." : "") + label;
        }
        return text;
    };
    for (int round = 0; round < 40; ++round) {
        std::vector<TBlockEntry> entries;
        std::map<std::string, TIndexRule> rules;  // the strongest rule given for each name
        const int count = 1 + int(random() % 60);
        for (int i = 0; i < count; ++i) {
            // Gives 1 to 3, the three rules; the damage test below shows 0 and 4 refused as rules.
            const TIndexRule rule = static_cast<TIndexRule>(1 + random() % 3);
            const std::string text = name(4);
            entries.push_back({text, rule});
            // emplace leaves a name that is already there alone and says so in added, so it then
            // points at the rule given earlier.
            auto [it, added] = rules.emplace(text, rule);
            // Among rules for the same name Allowed beats Subtree and Subtree beats Exact,
            // whatever their order in the list. A name given as exact, then allowed, then subtree
            // ends up allowed.
            const auto strength = [](TIndexRule r) {
                return r == TIndexRule::Allowed ? 3 : r == TIndexRule::Subtree ? 2 : 1;
            };
            if (!added && strength(rule) > strength(it->second)) it->second = rule;
        }
        const std::string bytes = BuildBlockIndex(entries).Bytes;
        const TBlockIndex index = Checked(bytes);
        // Repeated names must be merged into one entry by the writer, so the count is that of the
        // distinct names.
        ASSERT_EQ(rules.size(), index.Count());
        for (int q = 0; q < 200; ++q) {
            // Up to six labels against four in the entries, so that many questions lie below an
            // entry and not on it.
            const std::string asked = name(6);
            TIndexReason expected = TIndexReason::Unlisted;
            // Walks from the name asked towards its top label, for example a.b.com, b.com, com,
            // and stops at the first rule that applies. That one has the most labels, so it is the
            // most specific.
            for (std::string at = asked;;) {
                const auto it = rules.find(at);
                // An exact rule counts only in the first round, when at is still the whole name.
                // Further up it is passed over and the walk goes on.
                if (it != rules.end() && (it->second != TIndexRule::Exact || at == asked)) {
                    expected = it->second == TIndexRule::Allowed   ? TIndexReason::Allowed
                               : it->second == TIndexRule::Subtree ? TIndexReason::Subtree
                                                                   : TIndexReason::Exact;
                    break;
                }
                const std::size_t dot = at.find('.');
                // No dot is left, so the top label has been tried and the reason stays Unlisted.
                if (dot == std::string::npos) break;
                at.erase(0, dot + 1);
            }
            EXPECT_EQ(expected, index.Judge(asked.data(), asked.size()).Reason) << asked << " (round " << round << ")";
        }
    }
}

TEST(BlockIndexCheck, RefusesEachKindOfDamage) {
    const std::string good = BuildBlockIndex({{"b.example", TIndexRule::Subtree},
                                              {"a.example", TIndexRule::Exact},
                                              {"c.example", TIndexRule::Allowed}})
                                 .Bytes;
    // Entries in order: example.a, example.b, example.c; names area at 32 + 12.
    const std::size_t names = kIndexHeaderBytes + 12;
    const struct {
        const char* what;
        std::function<void(std::string&)> change;
        // True recomputes the checksum after the change, so that the check meant by the row is the
        // one that fires. The rows expecting Checksum leave it false, and so do the ones too short
        // to hold a header.
        bool reseal;
        // The one problem that has to be reported, which also fixes the order of the checks. The
        // first row changes nothing and expects None, to show that the starting bytes are good.
        // Order covers equal names as well as falling ones: sorted names must strictly rise.
        TIndexProblem problem;
    } cases[] = {
        {"nothing", [](std::string&) {}, false, TIndexProblem::None},
        {"empty", [](std::string& b) { b.clear(); }, false, TIndexProblem::Short},
        {"half a header", [](std::string& b) { b.resize(20); }, false, TIndexProblem::Short},
        {"magic", [](std::string& b) { b[0] = 'X'; }, true, TIndexProblem::Magic},
        {"version 2", [](std::string& b) { b[kIndexVersionAt] = 2; }, true, TIndexProblem::Version},
        {"version 0", [](std::string& b) { b[kIndexVersionAt] = 0; }, true, TIndexProblem::Version},
        {"unknown flag", [](std::string& b) { b[kIndexFlagsAt] = 2; }, true, TIndexProblem::Flags},
        {"truncated", [](std::string& b) { b.pop_back(); }, true, TIndexProblem::Size},
        {"a byte more", [](std::string& b) { b.push_back('a'); }, true, TIndexProblem::Size},
        {"count one more", [](std::string& b) { b[kIndexCountAt] = 4; }, true, TIndexProblem::Size},
        {"count huge", [](std::string& b) { b[kIndexCountAt + 3] = 0x7f; }, true, TIndexProblem::Size},
        {"names bytes wrap", [](std::string& b) { std::memset(&b[kIndexNamesBytesAt], 0xff, 4); }, true,
         TIndexProblem::Size},
        {"address changed", [](std::string& b) { b[kIndexAddressAt + 3] ^= 1; }, false, TIndexProblem::Checksum},
        {"a letter changed", [](std::string& b) { b[names + 2 + 8] = 'z'; }, false, TIndexProblem::Checksum},
        {"checksum changed", [](std::string& b) { b[kIndexChecksumAt] ^= 0x40; }, false, TIndexProblem::Checksum},
        {"offset moved", [](std::string& b) { b[kIndexHeaderBytes + 4] += 1; }, true, TIndexProblem::Record},
        {"rule 0", [](std::string& b) { b[names + 1] = 0; }, true, TIndexProblem::Record},
        {"rule 4", [](std::string& b) { b[names + 1] = 4; }, true, TIndexProblem::Record},
        {"length 0", [](std::string& b) { b[names] = 0; }, true, TIndexProblem::Record},
        {"length past the end", [](std::string& b) { b[names + 22] = 200; }, true, TIndexProblem::Record},
        {"upper case", [](std::string& b) { b[names + 2] = 'E'; }, true, TIndexProblem::Name},
        {"a dot at the end", [](std::string& b) { b[names + 2 + 8] = '.'; }, true, TIndexProblem::Name},
        {"a control byte", [](std::string& b) { b[names + 2 + 3] = '\n'; }, true, TIndexProblem::Name},
        {"a top label of digits", [](std::string& b) { std::memcpy(&b[names + 2], "1234567", 7); }, true,
         TIndexProblem::Name},
        {"two in reverse order", [](std::string& b) { std::swap(b[names + 2 + 8], b[names + 11 + 2 + 8]); }, true,
         TIndexProblem::Order},
        {"a name twice", [](std::string& b) { b[names + 11 + 2 + 8] = 'a'; }, true, TIndexProblem::Order},
    };
    for (const auto& c : cases) {
        std::string bytes = good;
        c.change(bytes);
        // Reseal writes into the header, so bytes shorter than one are left as they are.
        if (c.reseal && bytes.size() >= kIndexHeaderBytes) Reseal(bytes);
        TBlockIndex index;
        const TIndexProblem problem = TBlockIndex::Check(bytes.data(), bytes.size(), index);
        EXPECT_EQ(c.problem, problem) << c.what << ": " << TBlockIndex::ProblemText(problem);
        // A failed check must leave the index empty, so that a caller who overlooks the problem
        // has no entries to judge by.
        EXPECT_EQ(c.problem != TIndexProblem::None, index.Empty()) << c.what;
    }
}

TEST(BlockIndexCheck, NoChangedByteAndNoShorterFileIsAccepted) {
    const std::string good = BuildBlockIndex({{"ads.example.com", TIndexRule::Subtree},
                                              {"tracker.example.net", TIndexRule::Exact},
                                              {"ok.ads.example.com", TIndexRule::Allowed}})
                                 .Bytes;
    TBlockIndex index;
    for (std::size_t at = 0; at < good.size(); ++at) {
        // None of the masks is zero, so the byte really changes each time: its lowest bit, the bit
        // between small and capital letters, its highest bit, or all eight.
        for (const unsigned char flip : {0x01, 0x20, 0x80, 0xff}) {
            std::string bytes = good;
            bytes[at] = static_cast<char>(bytes[at] ^ flip);
            // Only a refusal is asked for, not which one, because that depends on where the byte
            // lies: one in the magic fails differently from one in a name. The checksum is not
            // recomputed here.
            EXPECT_NE(TIndexProblem::None, TBlockIndex::Check(bytes.data(), bytes.size(), index))
                << "byte " << at << " ^ " << int(flip);
        }
    }
    // Tries every length from 0 up to one byte less than the whole. Only the size passed is cut,
    // not the data, so Check has to go by the size it is given.
    for (std::size_t size = 0; size < good.size(); ++size)
        EXPECT_NE(TIndexProblem::None, TBlockIndex::Check(good.data(), size, index)) << size << " bytes";
}
