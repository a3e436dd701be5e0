// The set of blocked domains: how lists and the user's allowed and blocked hosts merge
// (a domain and everything under it, exact names, exceptions, the most
// specific entry deciding, the rule behind each verdict), the entries the
// index gets and the names a hosts file gets.
#include <gtest/gtest.h>

#include <random>

#include "app/blocking/DomainSet.h"

using namespace blinket;

namespace {

using V = std::vector<std::string>;

std::string Origin(const TRuleOrigin& origin) {
    if (origin.Source == TRuleOrigin::kUser) return "user";
    return std::to_string(origin.Source) + ":" + std::to_string(origin.Line);
}

std::string RuleWord(TDomainRule rule) {
    return rule == TDomainRule::Subtree ? "domain" : rule == TDomainRule::Exact ? "exact" : "allowed";
}

// "pass", "domain example.com 0:1", "allowed ok.example.com 1:2 over domain example.com 0:1".
std::string Describe(const TDomainVerdict& verdict) {
    if (!verdict.Listed) return "pass";
    std::string text = RuleWord(verdict.Rule) + " " + verdict.Entry + " " + Origin(verdict.By);
    if (verdict.Blocked != (verdict.Rule != TDomainRule::Allowed)) text += " (inconsistent)";
    if (verdict.Lifts) text += " over " + RuleWord(verdict.OverRule) + " " + verdict.Over + " " + Origin(verdict.OverBy);
    return text;
}

TDomainSet SetOf(const V& lists, const V& allowed = {}, const V& blocked = {}) {
    TDomainSet set;
    for (std::size_t i = 0; i < lists.size(); ++i) set.Add(ParseHostsList(lists[i]), static_cast<int>(i));
    for (const std::string& name : allowed) set.Allow(name);
    for (const std::string& name : blocked) set.Block(name);
    return set;
}

TEST(DomainSet, TheMostSpecificEntryDecides) {
    const struct {
        V lists;
        V allowed;
        std::vector<std::pair<const char*, const char*>> judged;
    } cases[] = {
        // a domain rule: the name and everything under it, nothing beside it
        {{"||example.com^\n"}, {},
         {{"example.com", "domain example.com 0:1"}, {"ads.example.com", "domain example.com 0:1"},
          {"x.y.example.com", "domain example.com 0:1"}, {"notexample.com", "pass"}, {"com", "pass"},
          {"example.com.evil", "pass"}, {"example.co", "pass"}}},
        // a hosts line: the name alone
        {{"# hosts\n0.0.0.0 ads.example.com\n"}, {},
         {{"ads.example.com", "exact ads.example.com 0:2"}, {"x.ads.example.com", "pass"}, {"example.com", "pass"}}},
        // an exception takes its name and everything under it out, in every list
        {{"||example.com^\n@@||ok.example.com^\n", "@@||example.net^\n"}, {},
         {{"ok.example.com", "allowed ok.example.com 0:2 over domain example.com 0:1"},
          {"x.ok.example.com", "allowed ok.example.com 0:2 over domain example.com 0:1"},
          {"other.example.com", "domain example.com 0:1"}, {"example.net", "allowed example.net 1:1"}}},
        {{"||ads.example^\n", "@@||ads.example^\n"}, {}, {{"ads.example", "allowed ads.example 1:1 over domain ads.example 0:1"}}},
        // the user's allowed host, and a list that names a name under it again
        {{"||example.com^\n||x.ads.example.com^\n"}, {"ads.example.com"},
         {{"ads.example.com", "allowed ads.example.com user over domain example.com 0:1"},
          {"y.ads.example.com", "allowed ads.example.com user over domain example.com 0:1"},
          {"x.ads.example.com", "domain x.ads.example.com 0:2"}, {"z.x.ads.example.com", "domain x.ads.example.com 0:2"}}},
        // an exact name under an allowed one is blocked, the names under it are not
        {{"||example.com^\n0.0.0.0 x.ads.example.com\n"}, {"ads.example.com"},
         {{"x.ads.example.com", "exact x.ads.example.com 0:2"},
          {"y.x.ads.example.com", "allowed ads.example.com user over domain example.com 0:1"}}},
        // an exact entry decides for its own name only, also above a domain
        {{"0.0.0.0 example.com\n||ads.example.com^\n"}, {},
         {{"example.com", "exact example.com 0:1"}, {"www.example.com", "pass"},
          {"a.ads.example.com", "domain ads.example.com 0:2"}}},
        // one name with several rules: allowed before domain before exact; the first rule of each is kept
        {{"0.0.0.0 a.example\n||a.example^\n", "||a.example^\n0.0.0.0 b.example\n@@||b.example^\n"}, {},
         {{"a.example", "domain a.example 0:2"}, {"x.a.example", "domain a.example 0:2"},
          {"b.example", "allowed b.example 1:3 over exact b.example 1:2"}}},
        {{"0.0.0.0 a.example\n"}, {"a.example"}, {{"a.example", "allowed a.example user over exact a.example 0:1"}}},
        // allowed under nothing blocked lifts nothing; allowed above allowed stops the search
        {{"@@||ok.example^\n"}, {"x.ok.example"}, {{"y.x.ok.example", "allowed x.ok.example user"}}},
        {{}, {}, {{"example.com", "pass"}}},
    };
    for (const auto& c : cases) {
        const TDomainSet set = SetOf(c.lists, c.allowed);
        for (const auto& [name, want] : c.judged) EXPECT_EQ(want, Describe(set.Judge(name))) << name;
    }
}

// The user's own blocked host is a domain rule of its own: it outweighs a
// list's exception and exact line on its name, a list's exception below it
// still lifts, and only the user's allowed host outweighs it.
TEST(DomainSet, TheUsersBlockedHostsAreDomainsThatOutweighTheLists) {
    const struct {
        V lists;
        V blocked;
        std::vector<std::pair<const char*, const char*>> judged;
    } cases[] = {
        {{}, {"ads.example"},
         {{"ads.example", "domain ads.example user"}, {"x.y.ads.example", "domain ads.example user"},
          {"example", "pass"}, {"xads.example", "pass"}}},
        {{"@@||ads.example^\n0.0.0.0 cdn.example\n"}, {"ads.example", "cdn.example"},
         {{"ads.example", "domain ads.example user"}, {"cdn.example", "domain cdn.example user"},
          {"img.cdn.example", "domain cdn.example user"}}},
        {{"@@||ok.ads.example^\n"}, {"ads.example"},
         {{"ok.ads.example", "allowed ok.ads.example 0:1 over domain ads.example user"},
          {"other.ads.example", "domain ads.example user"}}},
        // a list's domain rule on the same name: the user's block is the rule behind it
        {{"||ads.example^\n"}, {"ads.example"}, {{"www.ads.example", "domain ads.example user"}}},
    };
    for (const auto& c : cases) {
        const TDomainSet set = SetOf(c.lists, {}, c.blocked);
        for (const auto& [name, want] : c.judged) EXPECT_EQ(want, Describe(set.Judge(name))) << name;
    }
    // Allowed by the user too (the settings keep the two apart): allowed, over the user's block.
    EXPECT_EQ("allowed a.example user over domain a.example user", Describe(SetOf({}, {"a.example"}, {"a.example"}).Judge("a.example")));

    const TDomainSet set = SetOf({"@@||ok.example^\n"}, {}, {"ok.example", "x.example.com"});
    EXPECT_EQ((std::vector<TDomainEntry>{{"x.example.com", TDomainRule::Subtree}, {"ok.example", TDomainRule::Subtree}}),
              set.Entries());
    std::size_t domains = 0;
    EXPECT_EQ((V{"ok.example", "x.example.com"}), set.ExactNames(&domains));
    EXPECT_EQ(2u, domains);
}

TEST(DomainSet, EntriesForTheIndexAndNamesForAHostsFile) {
    const TDomainSet set = SetOf({"||example.com^\n||ads.example.com^\n0.0.0.0 x.example.com\n@@||ok.example.com^\n"
                                  "||deep.ok.example.com^\n@@||nothing.example^\n0.0.0.0 lone.example\n"
                                  "0.0.0.0 y.ok.example.com\n||example-x.com^\n||ok.example.com.evil^\n"});
    // Names under a blocked domain and allowed names under nothing blocked
    // are left out; a name comes right before the names under it.
    EXPECT_EQ((std::vector<TDomainEntry>{{"example.com", TDomainRule::Subtree},
                                         {"ok.example.com", TDomainRule::Allowed},
                                         {"deep.ok.example.com", TDomainRule::Subtree},
                                         {"y.ok.example.com", TDomainRule::Exact},
                                         {"example-x.com", TDomainRule::Subtree},
                                         {"ok.example.com.evil", TDomainRule::Subtree},
                                         {"lone.example", TDomainRule::Exact}}),
              set.Entries());
    std::size_t domains = 0;
    EXPECT_EQ((V{"example.com", "ads.example.com", "x.example.com", "deep.ok.example.com", "lone.example",
                 "y.ok.example.com", "example-x.com", "ok.example.com.evil"}),
              set.ExactNames(&domains));
    EXPECT_EQ(5u, domains);
}

// The entries the index gets judge every name as the whole set does: a set
// rebuilt from them alone agrees on random hierarchies of names.
TEST(DomainSet, TheEntriesLeftOutChangeNoVerdict) {
    std::mt19937 random(20261215);
    const char* labels[] = {"a", "b", "ab", "a-b", "c"};
    const auto name = [&](int depth) {
        std::string n = "example";
        for (int i = 0; i < depth; ++i) n = std::string(labels[random() % 5]) + "." + n;
        return n;
    };
    for (int round = 0; round < 200; ++round) {
        std::string list;
        V allowed, blocked, names;
        for (int i = 0; i < 12; ++i) {
            const std::string n = name(static_cast<int>(random() % 4));
            names.push_back(n);
            switch (random() % 5) {
                case 0: list += "||" + n + "^\n"; break;
                case 1: list += "0.0.0.0 " + n + "\n"; break;
                case 2: list += "@@||" + n + "^\n"; break;
                case 3: blocked.push_back(n); break;
                default: allowed.push_back(n);
            }
        }
        const TDomainSet set = SetOf({list}, allowed, blocked);
        std::string rebuilt;
        V rebuiltAllowed;
        for (const TDomainEntry& entry : set.Entries()) {
            if (entry.Rule == TDomainRule::Subtree) rebuilt += "||" + entry.Name + "^\n";
            if (entry.Rule == TDomainRule::Exact) rebuilt += "0.0.0.0 " + entry.Name + "\n";
            if (entry.Rule == TDomainRule::Allowed) rebuiltAllowed.push_back(entry.Name);
        }
        const TDomainSet small = SetOf({rebuilt}, rebuiltAllowed);
        for (int i = 0; i < 40; ++i) names.push_back(name(static_cast<int>(random() % 5)));
        for (const std::string& n : names)
            ASSERT_EQ(set.Judge(n).Blocked, small.Judge(n).Blocked) << n << " in\n" << list << "\nrebuilt\n" << rebuilt;
    }
}

}  // namespace
