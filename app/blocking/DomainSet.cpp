/*
 * Merges block lists and the user's own choices into one node per name, and answers from it which
 * names are blocked and why. A node keeps the first origin of each kind of rule separately, and
 * the kinds are weighed when asked, so lists and user choices may be added in any order. Entries
 * reduces the set to what a matcher of subtrees needs, ExactNames gives the blocking names one by
 * one, and Judge explains the verdict for a single name.
 */
#include "app/blocking/DomainSet.h"

#include <algorithm>

namespace blinket {

namespace {

// name with its labels from the top and '.' as \x01, so that sorting puts
// a name right before everything under it ("com\x01example",
// "com\x01example\x01ads", then "com\x01example-x").
std::string LabelKey(const std::string& name) {
    std::string key;
    key.reserve(name.size());
    std::size_t end = name.size();
    while (true) {
        // Takes labels from the right: "ads.example.com" gives "com", then "example", then "ads".
        // \x01 stands in for '.' because '-' sorts before '.', which would put "example-x" between
        // "example" and the names under it.
        const std::size_t dot = name.rfind('.', end == 0 ? 0 : end - 1);
        const std::size_t start = dot == std::string::npos ? 0 : dot + 1;
        if (!key.empty()) key += '\x01';
        key.append(name, start, end - start);
        if (dot == std::string::npos) return key;
        end = dot;
    }
}

// The separator must follow the shared start, so that "com\x01example-x" does not count as under
// "com\x01example".
bool Below(const std::string& key, const std::string& above) {
    return key.size() > above.size() && key[above.size()] == '\x01' && key.compare(0, above.size(), above) == 0;
}

}  // namespace

// The first origin that is set wins: the user's allow, the user's block, a list's exception, a
// list's subtree block, and last the exact name. Origin walks the same order, and the two must
// stay in step or Judge would name the wrong source for a rule.
TDomainRule TDomainSet::TNode::Rule() const {
    if (User.Source != kNone) return TDomainRule::Allowed;
    if (UserBlock.Source != kNone) return TDomainRule::Subtree;
    if (Exception.Source != kNone) return TDomainRule::Allowed;
    return Domain.Source != kNone ? TDomainRule::Subtree : TDomainRule::Exact;
}

const TRuleOrigin& TDomainSet::TNode::Origin() const {
    if (User.Source != kNone) return User;
    if (UserBlock.Source != kNone) return UserBlock;
    if (Exception.Source != kNone) return Exception;
    return Domain.Source != kNone ? Domain : Exact;
}

TDomainSet::TNode& TDomainSet::Node(const std::string& name) {
    const auto [at, added] = FNodes.try_emplace(name);
    // FOrder points at the keys inside FNodes and so keeps the first-added order without copying
    // names. This holds as long as the elements of FNodes are neither moved nor removed.
    if (added) FOrder.push_back(&at->first);
    return at->second;
}

void TDomainSet::Add(const THostsList& list, int source) {
    // In the order of the lines, so that the names of a hosts file keep the list's order.
    const std::vector<TListName>* kinds[] = {&list.Domains, &list.Names, &list.Exceptions};
    TRuleOrigin TNode::*const members[] = {&TNode::Domain, &TNode::Exact, &TNode::Exception};
    std::size_t next[3] = {0, 0, 0};
    for (;;) {
        int kind = -1;
        for (int k = 0; k < 3; ++k)
            if (next[k] < kinds[k]->size() &&
                (kind < 0 || (*kinds[k])[next[k]].Line < (*kinds[kind])[next[kind]].Line))
                kind = k;
        if (kind < 0) return;
        const TListName& name = (*kinds[kind])[next[kind]++];
        TRuleOrigin& origin = Node(name.Name).*members[kind];
        // The first source to give a name this meaning stays its origin; later ones change
        // nothing.
        if (origin.Source == TNode::kNone) origin = {source, name.Line};
    }
}

void TDomainSet::Allow(const std::string& name) { Node(name).User = {TRuleOrigin::kUser, 0}; }

void TDomainSet::Block(const std::string& name) { Node(name).UserBlock = {TRuleOrigin::kUser, 0}; }

// Sorting by LabelKey puts parents before the names under them, so one pass with a stack of
// deciding parents is enough. With example.com blocked as a subtree, an exact ads.example.com is
// dropped, since its parent covers it, while an allowed ok.example.com is kept. An allowed name
// with no blocked parent is dropped, as it changes nothing.
std::vector<TDomainEntry> TDomainSet::Entries() const {
    std::vector<std::pair<std::string, const std::string*>> keyed;
    keyed.reserve(FOrder.size());
    for (const std::string* name : FOrder) keyed.emplace_back(LabelKey(*name), name);
    std::sort(keyed.begin(), keyed.end());
    // The entries above the one at hand that decide for the names under
    // them, innermost last, with whether they block.
    std::vector<std::pair<const std::string*, bool>> above;
    std::vector<TDomainEntry> entries;
    for (const auto& [key, name] : keyed) {
        while (!above.empty() && !Below(key, *above.back().first)) above.pop_back();
        const bool blockedAbove = !above.empty() && above.back().second;
        const TDomainRule rule = FNodes.at(*name).Rule();
        const bool blocks = rule != TDomainRule::Allowed;
        if (blocks == blockedAbove) continue;  // judged so already
        entries.push_back({*name, rule});
        // An exact entry says nothing about the names under it, so it does not go on the stack.
        // The stored pointer stays valid because keyed no longer changes.
        if (rule != TDomainRule::Exact) above.emplace_back(&key, blocks);
    }
    return entries;
}

// Keeps the first-added order and leaves out names whose own rule is Allowed. domains may be null;
// otherwise it receives how many of the returned names block a subtree.
std::vector<std::string> TDomainSet::ExactNames(std::size_t* domains) const {
    std::vector<std::string> names;
    std::size_t subtrees = 0;
    for (const std::string* name : FOrder) {
        const TDomainRule rule = FNodes.at(*name).Rule();
        if (rule == TDomainRule::Allowed) continue;
        names.push_back(*name);
        subtrees += rule == TDomainRule::Subtree ? 1 : 0;
    }
    if (domains != nullptr) *domains = subtrees;
    return names;
}

// Tries the name, then its parents: "a.example.com", "example.com", "com". The first entry that
// applies decides. A block ends the search there, but after an allow it goes on to find the block
// being lifted, if there is one.
TDomainVerdict TDomainSet::Judge(const std::string& name) const {
    TDomainVerdict verdict;
    std::size_t at = 0;
    // The entries of name and its parents, most specific first.
    for (;;) {
        const std::string suffix = name.substr(at);
        const auto node = FNodes.find(suffix);
        if (node != FNodes.end()) {
            const TDomainRule rule = node->second.Rule();
            // An exact entry counts just for the full name (at == 0); found on a parent, it is
            // passed over.
            if (!verdict.Listed && (rule != TDomainRule::Exact || at == 0)) {
                verdict.Listed = true;
                verdict.Blocked = rule != TDomainRule::Allowed;
                verdict.Entry = suffix;
                verdict.Rule = rule;
                verdict.By = node->second.Origin();
                if (verdict.Blocked) return verdict;
                // What the allowed entry lifts: its own block, else a parent's.
                const TNode& own = node->second;
                // Has to stay a reference: the address comparison below tells by it whether the
                // exact rule was the one picked, which a copy could not.
                const TRuleOrigin& ownBlock = own.UserBlock.Source != TNode::kNone ? own.UserBlock
                                              : own.Domain.Source != TNode::kNone  ? own.Domain
                                                                                   : own.Exact;
                if (ownBlock.Source != TNode::kNone) {
                    verdict.Lifts = true;
                    verdict.Over = suffix;
                    verdict.OverRule = &ownBlock == &own.Exact ? TDomainRule::Exact : TDomainRule::Subtree;
                    verdict.OverBy = ownBlock;
                    return verdict;
                }
            } else if (verdict.Listed && rule != TDomainRule::Exact) {
                if (rule == TDomainRule::Subtree) {
                    verdict.Lifts = true;
                    verdict.Over = suffix;
                    verdict.OverRule = rule;
                    verdict.OverBy = node->second.Origin();
                }
                return verdict;
            }
        }
        const std::size_t dot = name.find('.', at);
        if (dot == std::string::npos) return verdict;
        at = dot + 1;
    }
}

}  // namespace blinket
