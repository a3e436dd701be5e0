/*
 * Turns the words after "blinket hosts" into one call on a TBlocking and prints what came of it. A
 * single word that is no verb is taken for a file instead, and PrintBlock exports it without
 * touching the block in place. Results go to out; progress, notes and errors go to err, so that
 * out can be redirected or piped. Verbs that change something end in Renew, whether they succeeded
 * or failed, so that the browsers follow what is remembered.
 */
#include "app/blocking/HostsCommand.h"

#include <cerrno>
#include <cstring>

#include "app/blocking/BlocklistParser.h"
#include "app/blocking/Blocking.h"
#include "app/blocking/BrowsersCommand.h"
#include "app/blocking/DomainSet.h"
#include "app/blocking/ListDownload.h"
#include "app/blocking/ListText.h"
#include "app/hosts/BoundedRead.h"
#include "app/hosts/HostName.h"
#include "app/hosts/HostsFile.h"
#include "app/settings/BrowserAddress.h"

namespace blinket {

namespace {

// Rejected lines shown one by one before the rest are only counted, so that a
// list in a foreign format does not flood the terminal.
constexpr std::size_t kShownRejects = 10;
// And of each at most this much, as the helper shows a name it refuses: a
// "line" may be the whole 64 MiB of a list.
constexpr std::size_t kShownRejectLength = 300;

constexpr const char* kUsage =
    "usage: blinket hosts FILE\n"
    "       blinket hosts apply [SOURCE...]\n"
    "       blinket hosts remove | status\n"
    "       blinket hosts allow NAME | disallow NAME\n"
    "       blinket hosts block NAME | unblock NAME\n"
    "       blinket hosts check NAME\n"
    "FILE: print the hosts lines of the blocklist FILE (an export), change nothing.\n"
    "apply: block what the sources name (asks for the password): through the name-service module when it is\n"
    "  installed, else in /etc/hosts. A SOURCE is a file, an http(s) address, easylist or easyprivacy; without\n"
    "  any, the sources applied last.\n"
    "remove: take the block out. status: the sources, the block, the allowed and the blocked hosts.\n"
    "allow: let NAME and everything under it through. disallow: let the lists block NAME again.\n"
    "block: block NAME and everything under it, whatever the lists say. unblock: leave NAME to the lists again.\n"
    "check: whether NAME is blocked, and by which rule of which source.\n"
    "browsers on|off|status: block in the browsers for you alone, without a password.\n";

// The browsers' route, when on, loads the changed block again.
void Renew(const TSettings& settings, std::FILE* err) {
    // A failure here is reported and goes no further: the command's own work is over by now, so
    // its exit status stays what that work earned, 0 after a success and 1 after a failure.
    try {
        RenewBrowsers(settings);
    } catch (const Exception& e) {
        std::fprintf(err, "blinket hosts: the browsers keep the block they have: %s\n", TerminalSafe(e.Message).c_str());
    }
}

std::string SkippedText(const TSkippedRules& skipped) {
    return Plural(skipped.Total(), "adblock rule", "adblock rules") + " skipped (" + Grouped(skipped.SiteLimited) +
           " limited to some sites, " + Grouped(skipped.TypeLimited) + " to some request types, " +
           Grouped(skipped.Cosmetic) + " cosmetic, " + Grouped(skipped.Other) + " other)";
}

// Exports one file: read, decoded by ListText, parsed, then merged through a TDomainSet so that
// the file's own exceptions take names out. Only this file is added to the set, so hosts the user
// allowed or blocked have no effect on the export.
int PrintBlock(const std::string& path, std::FILE* out, std::FILE* err) {
    const std::string shown = TerminalSafe(path);
    std::string text;
    try {
        text = ListText(ReadListFile(path));
    } catch (const EBlocklist& e) {
        std::fprintf(err, "blinket hosts: %s\n", TerminalSafe(e.Message).c_str());
        return 1;
    }
    const THostsList list = ParseHostsList(text);
    // Bounded by the size of Rejected as well as by kShownRejects, because the total is counted
    // apart in RejectedCount.
    for (std::size_t i = 0; i < list.Rejected.size() && i < kShownRejects; ++i) {
        const THostsRejected& r = list.Rejected[i];
        // The text is cut before TerminalSafe sees it, so a huge line costs no more than a short
        // one.
        std::fprintf(err, "blinket hosts: %s:%d left out (%s): %s\n", shown.c_str(), r.Line, r.Reason.c_str(),
                     TerminalSafe(r.Text.substr(0, kShownRejectLength)).c_str());
    }
    // The comparison also guards the unsigned subtraction, which would wrap below ten. With a
    // RejectedCount of 25 the note says 15 more.
    if (static_cast<std::size_t>(list.RejectedCount) > kShownRejects)
        std::fprintf(err, "blinket hosts: %zu more left out\n",
                     static_cast<std::size_t>(list.RejectedCount) - kShownRejects);
    if (list.Skipped.Total() > 0) std::fprintf(err, "blinket hosts: %s\n", SkippedText(list.Skipped).c_str());
    TDomainSet set;
    // Any source number would do here: it only marks where a rule came from, and the export prints
    // no origins.
    set.Add(list, 0);
    std::size_t domains = 0;
    const std::vector<std::string> names = set.ExactNames(&domains);
    // Tested before anything is written to out, so a file without names leaves the output empty
    // and the status 1.
    if (names.empty()) {
        std::fprintf(err, "blinket hosts: no host names in %s\n", shown.c_str());
        return 1;
    }
    std::fputs(HostsBlock(names, kBrowserAddress).c_str(), out);
    std::fprintf(err, "blinket hosts: %s (%s dropped); to block them: blinket hosts apply %s\n",
                 Plural(static_cast<long long>(names.size()), "name", "names").c_str(),
                 Plural(list.Duplicates, "duplicate", "duplicates").c_str(), shown.c_str());
    // Hosts lines cannot express a whole domain, so the export blocks less than the list asks for,
    // and the user is told how many entries that concerns.
    if (domains > 0)
        std::fprintf(err, "blinket hosts: %s here as exact names only: their subdomains are not\n",
                     Plural(static_cast<long long>(domains), "domain is", "domains are").c_str());
    // Output is buffered, so a failed write, as on a full disk, may surface only at the flush.
    // Without this check such an export would end with status 0.
    if (std::fflush(out) != 0) {
        std::fprintf(err, "blinket hosts: cannot write the block: %s\n", std::strerror(errno));
        return 1;
    }
    return 0;
}

void PrintStatus(const TBlockingStatus& status, std::FILE* out) {
    std::fprintf(out, "Sources: %zu\n", status.State.Sources.size());
    // A source that was remembered but has no read date shows "never". TamperNote adds its warning
    // for plain http addresses and nothing for others.
    for (const TBlockSource& source : status.State.Sources)
        std::fprintf(out, "  %s: %s, %s, %s, read %s%s\n", TerminalSafe(source.Source).c_str(),
                     Plural(source.Domains, "domain", "domains").c_str(), Plural(source.Names, "name", "names").c_str(),
                     Plural(source.Exceptions, "exception", "exceptions").c_str(),
                     source.LastRead.empty() ? "never" : source.LastRead.c_str(), TamperNote(source.Source).c_str());
    std::fprintf(out, "Route: %s\n",
                 status.SystemRoute ? "the name-service module (every program that looks names up through glibc)"
                                    : "/etc/hosts, exact names only (the name-service module is not installed)");
    std::fprintf(out, "%s\n", BlockingSummary(status).c_str());
    // Unreadable comes before HasBlock, so that a block that cannot be read is not reported as
    // "none".
    if (!status.Unreadable.empty())
        std::fprintf(out, "Block in place: cannot be read: %s\n", TerminalSafe(status.Unreadable).c_str());
    else if (status.HasBlock)
        std::fprintf(out, "Block in /etc/hosts: %s\n", Plural(status.InHosts, "name", "names").c_str());
    else
        std::fputs("Block in /etc/hosts: none\n", out);
    // Shown without the module too when an index is still in place, so that a leftover index does
    // not go unnoticed.
    if (status.SystemRoute || status.HasIndex)
        std::fprintf(out, "Index of the name-service module: %s\n", status.HasIndex ? "in place" : "none");
    std::fprintf(out, "Allowed hosts: %zu\n", status.State.Allowed.size());
    for (const std::string& name : status.State.Allowed) std::fprintf(out, "  %s\n", TerminalSafe(name).c_str());
    std::fprintf(out, "Blocked hosts: %zu\n", status.State.Blocked.size());
    for (const std::string& name : status.State.Blocked)
        std::fprintf(out, "  %s and everything under it\n", TerminalSafe(name).c_str());
    // Without a route there is no block to compare, so the line is left out. The joined reason is
    // a temporary string that lives until fprintf returns, which keeps its c_str() valid.
    if (status.Route != TBlockRoute::None)
        std::fprintf(out, "Up to date: %s\n",
                     status.UpToDate ? "yes" : ("no, " + TerminalSafe(status.Mismatch)).c_str());
    if (status.Address != kBrowserAddress)
        std::fprintf(out, "Address: 127.0.0.1, because the browser address %s is not on lo: %s\n", kBrowserAddress,
                     kBrowserAddressCost);
    else
        std::fprintf(out, "Address: the browser address %s\n", kBrowserAddress);
}

// Describes the plan by what its route can do: the module blocks whole domains and counts them
// apart from names, while /etc/hosts takes exact names only, hence the extra note when the plan
// holds domains.
void PrintPlan(const TBlockPlan& plan, std::FILE* out) {
    if (plan.Route == TBlockRoute::System) {
        std::fprintf(out, "Blocking: %s, %s, through the name-service module, sent to %s\n",
                     DomainsText(plan.Domains).c_str(), Plural(plan.Names, "name", "names").c_str(),
                     plan.Address.c_str());
    } else {
        std::fprintf(out, "Blocking: %s in /etc/hosts, sent to %s\n", Plural(plan.Names, "name", "names").c_str(),
                     plan.Address.c_str());
        if (plan.Domains > 0)
            std::fprintf(out,
                         "note: the name-service module is not installed, so %s blocked as exact names only: "
                         "their subdomains are not\n",
                         Plural(plan.Domains, "domain is", "domains are").c_str());
    }
    if (plan.Address != kBrowserAddress)
        std::fprintf(out, "note: the browser address %s is not on lo, so 127.0.0.1 is used; %s\n", kBrowserAddress,
                     kBrowserAddressCost);
}

}  // namespace

int HostsCommand(const std::vector<std::string>& arguments, std::FILE* out, std::FILE* err) {
    return HostsCommand(arguments, ReadSettings(), out, err);
}

int HostsCommand(const std::vector<std::string>& arguments, const TSettings& settings, std::FILE* out,
                 std::FILE* err) {
    const std::string verb = arguments.empty() ? std::string() : arguments[0];
    // Handled before the argument counts are checked, because this verb has words of its own that
    // BrowsersCommand judges.
    if (verb == "browsers")
        return BrowsersCommand(std::vector<std::string>(arguments.begin() + 1, arguments.end()), settings, out, err);
    const std::size_t count = arguments.size();
    const bool named = verb == "allow" || verb == "disallow" || verb == "block" || verb == "unblock" || verb == "check";
    const bool known = verb == "apply" || verb == "remove" || verb == "status" || named;
    // Only apply takes any number of words, none included. So "status x" and "allow" without a
    // name both fail here and end in the usage text with status 2.
    const bool fits = verb == "apply" || ((verb == "remove" || verb == "status") && count == 1) || (named && count == 2);
    if (!known) {
        // A file named like a verb needs a path to be reached: "status" runs the command,
        // "./status" prints the file. No argument, an empty one, or an unknown word followed by
        // others gets the usage text.
        if (count == 1 && !verb.empty()) return PrintBlock(verb, out, err);
        std::fputs(kUsage, err);
        return 2;
    }
    if (!fits) {
        std::fputs(kUsage, err);
        return 2;
    }
    TBlocking blocking(settings);
    // Flushed line by line so that each step shows while a slow one is still running, even when
    // err is a buffered file.
    blocking.OnProgress = [err](const std::string& line) {
        std::fprintf(err, "blinket hosts: %s\n", line.c_str());
        std::fflush(err);
    };
    try {
        if (verb == "apply") {
            // The plan is printed from what Apply returns, so when it throws, nothing on out
            // claims that blocking is on.
            PrintPlan(blocking.Apply({arguments.begin() + 1, arguments.end()}), out);
        } else if (verb == "check") {
            std::fputs(HostCheckText(blocking.Check(arguments[1])).c_str(), out);
        } else if (verb == "remove") {
            blocking.Remove();
            std::fputs("Blocking: off\n", out);
        } else if (verb == "status") {
            PrintStatus(blocking.Status(), out);
            std::fprintf(out, "%s\n", BrowsersStatusLine(settings).c_str());
        } else if (verb == "allow") {
            blocking.Allow(arguments[1]);
            std::fprintf(out, "%s is allowed\n", TerminalSafe(arguments[1]).c_str());
        } else if (verb == "block") {
            blocking.Block(arguments[1]);
            // The name is taken either way, but it has an effect only once a block is written. The
            // written route tells the two cases apart, so the message does not promise a block
            // while blocking is off.
            if (blocking.State().Written.Route == TBlockRoute::None)
                std::fprintf(out, "%s will be blocked with everything under it once a block is applied (blocking is off)\n",
                             TerminalSafe(arguments[1]).c_str());
            else
                std::fprintf(out, "%s is blocked with everything under it\n", TerminalSafe(arguments[1]).c_str());
        } else if (verb == "unblock") {
            blocking.Unblock(arguments[1]);
            std::fprintf(out, "%s is left to the lists again\n", TerminalSafe(arguments[1]).c_str());
        } else {
            // Only disallow is left at this point, given the checks of known and fits. A new verb
            // added there needs its own branch above, or it would end up here and disallow its
            // argument.
            blocking.Disallow(arguments[1]);
            std::fprintf(out, "%s may be blocked again\n", TerminalSafe(arguments[1]).c_str());
        }
    } catch (const Exception& e) {
        std::fprintf(err, "blinket hosts %s: %s\n", verb.c_str(), TerminalSafe(e.Message).c_str());
        // What was remembered still reaches the browsers (an allowed host with a refused password).
        if (verb != "status" && verb != "check") Renew(settings, err);
        return 1;
    }
    // Runs after the change, so that the browsers load the new state. Only status and check are
    // exempt, since they just report; a new verb that only reads has to be added to this test and
    // to the one in the catch block.
    if (verb != "status" && verb != "check") Renew(settings, err);
    std::fflush(out);
    return 0;
}

}  // namespace blinket
