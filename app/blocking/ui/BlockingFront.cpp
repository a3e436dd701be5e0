/*
 * Carries a wish to allow or block one host through to the block, and keeps the main window's
 * two-line summary current. AllowHost and BlockHost reduce what they are given to a host name and
 * pass it to ChangeHost, which notes on the runner's thread how the host stood, makes the change
 * and, on success, posts Confirm. Confirm may offer Undo, which comes back through ChangeHost with
 * that earlier standing. The end of an operation on the shared runner calls RefreshSummary, which
 * reads the block back on a second runner.
 */
#include "app/blocking/ui/BlockingFront.h"

#include <algorithm>
#include <memory>

#include "app/blocking/Blocking.h"
#include "app/blocking/BrowsersCommand.h"
#include "platform/rtl/AsciiText.h"
#include "platform/rtl/Exception.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/blocking/ui/BlockingWindow.h"
#include "app/hosts/HostName.h"
#include "platform/ui/Application.h"

namespace blinket {

TBlockingFront::TBlockingFront(const TSettings& settings)
    : FSettings(settings), FRunner(std::make_unique<TBlockingRunner>(settings)) {
    // Operations that the dialog starts on the shared runner end here too, failed ones included,
    // so the summary also follows changes that did not come through this class.
    FRunner->OnFinished = [this] { RefreshSummary(); };
}

// Defined here and not in the header, where TBlockingRunner is only declared: the unique_ptr needs
// the whole type to delete it.
TBlockingFront::~TBlockingFront() = default;

bool TBlockingFront::Busy() const { return FRunner->Busy() || FSummaryRunner.Busy(); }

void TBlockingFront::ShowWindow(const TBytes& icon) {
    // The icon and the settings are handed over only when the dialog is made; a later call's icon
    // is not used. The runner must be set before ShowBlocking, whose reading does nothing without
    // one.
    if (FWindow == nullptr) {
        FWindow = Application->CreateForm<TBlockingForm>();
        FWindow->SetIcon(icon);
        FWindow->SetRunner(FRunner.get(), FSettings);
    }
    FWindow->ShowBlocking();
}

void TBlockingFront::AllowHost(const std::string& given, std::function<void(const std::string& error)> done) {
    const std::string host = BlockableHostOf(given);
    if (host.empty()) return;
    ChangeHost(THostChange::Allow, host, {}, std::move(done));
}

void TBlockingFront::BlockHost(const std::string& given, std::function<void(const std::string& error)> done) {
    const std::string host = BlockableHostOf(given);
    if (host.empty()) return;
    if (Application->Ask("Block " + host + " and every name under it?\r\n\r\nWhatever the blocklists say of it, "
                         "programs that look it up reach Blinket instead. \"Allow " + host +
                             "\" or Undo lets it through again.",
                         "Block", false, TMsgDlgType::mtInformation) != TModalResult::mrOK) {
        // A non-empty text, so that the caller does not take a cancelled question for a block that
        // was made.
        if (done) done("not blocked: the question was cancelled");
        return;
    }
    ChangeHost(THostChange::Block, host, {}, std::move(done));
}

void TBlockingFront::ChangeHost(THostChange change, const std::string& host, THostBefore before,
                                std::function<void(const std::string& error)> done) {
    const char* verb = change == THostChange::Allow ? "allow" : change == THostChange::Block ? "block" : "undo the change of";
    // Filled by the work on the runner's thread and read by the completion once the work has
    // ended, so it has to outlive this call.
    auto found = std::make_shared<THostBefore>();
    const bool started = FRunner->Run(
        [change, host, before, found](TBlocking& blocking) {
            // Read before the change: afterwards an allowed host would look as if it had been
            // allowed all along, and Undo would not know what to restore.
            const TBlockingState state = blocking.State();
            const auto has = [&host](const std::vector<std::string>& names) {
                return std::find(names.begin(), names.end(), host) != names.end();
            };
            *found = {has(state.Allowed), has(state.Blocked), state.Written.Route != TBlockRoute::None};
            // An Undo restores before's list if there was one, else takes the host off the list it
            // is on now. A host blocked by the user and then allowed has before.Blocked, so it is
            // blocked again; one that was on neither list and then allowed has only
            // found->Allowed, so it is disallowed.
            if (change == THostChange::Allow) blocking.Allow(host);
            else if (change == THostChange::Block) blocking.Block(host);
            // Undo: back to before, whichever list the change took the name off.
            else if (before.Blocked) blocking.Block(host);
            else if (before.Allowed) blocking.Allow(host);
            else if (found->Allowed) blocking.Disallow(host);
            else if (found->Blocked) blocking.Unblock(host);
        },
        [this, change, host, found, verb, done](const std::string& error) {
            if (!error.empty())
                Application->Tell(std::string("Cannot ") + verb + " " + host + ": " + error, TMsgDlgType::mtWarning);
            // A hidden dialog is left alone, since ShowBlocking reads everything again when it
            // opens.
            if (FWindow != nullptr && FWindow->Visible()) FWindow->Refresh();
            if (done) done(error);
            // After the runner is free again, so that Undo can run at once.
            if (error.empty() && change != THostChange::Undo)
                FSummaryRunner.Post([this, change, host, before = *found] { Confirm(change, host, before); });
        });
    // A refused run never reaches the completion above, so the box and done are seen to here; done
    // was copied into the completion, not moved, and can still be called.
    if (!started) {
        Application->Tell(std::string("Blocking is busy with another change; ") + verb + " " + host + " when it is done.",
                          TMsgDlgType::mtInformation);
        if (done) done("blocking is busy with another change");
    }
}

void TBlockingFront::Confirm(THostChange change, const std::string& host, const THostBefore& before) {
    const bool allow = change == THostChange::Allow;
    // The host was on the wanted list before the change, so there is nothing to put back and no
    // Undo is offered.
    if (allow ? before.Allowed : before.Blocked) {
        Application->Tell(host + (allow ? " was allowed already." : " was blocked already, with every name under it."),
                          TMsgDlgType::mtInformation);
        return;
    }
    std::string text = host + (allow ? " is allowed now" : " is blocked now") + ", with every name under it.";
    if (allow && before.Blocked) text += " It is no longer one of your blocked hosts.";
    if (!allow && before.Allowed) text += " It is no longer an allowed host.";
    if (!before.BlockInPlace) text += "\r\nBlocking is off: this counts once a block is applied.";
    text += "\r\n\r\nUndo puts it back as it was.";
    // The state from before the first change travels along as what to restore. ChangeHost posts no
    // Confirm after an Undo, so one Undo does not lead to the next question.
    if (Application->Ask(text, "Undo", true, TMsgDlgType::mtInformation) == TModalResult::mrOK)
        ChangeHost(THostChange::Undo, host, before, nullptr);
}

namespace {

// The panel's label is narrow: two short lines, the system route then the
// browsers'; the dialog and `blinket hosts status` say the rest.
std::string PanelText(const TBlockingStatus& status, bool browsersOn) {
    // The order of the cases matters: an unreadable block is named before its route is looked at,
    // and a system block that does not match is told apart before its counts are used. With 0
    // domains and 12 names the last case gives "Blocking: 12 names"; no route at all leaves "off".
    std::string system = "Blocking: off";
    if (!status.Unreadable.empty())
        system = "Blocking: torn block";
    else if (status.Route == TBlockRoute::Hosts)
        system = "Blocking: " + Plural(status.InHosts, "name", "names");
    else if (status.Route == TBlockRoute::System && !status.Matches)
        system = "Blocking: not Blinket's";
    else if (status.Route == TBlockRoute::System)
        system = "Blocking: " + (status.Domains > 0 ? Plural(status.Domains, "domain", "domains")
                                                    : Plural(status.Names, "name", "names"));
    return system + (browsersOn ? "\r\nBrowsers: on" : "\r\nBrowsers: off");
}

}  // namespace

void TBlockingFront::RefreshSummary() {
    // Starts as the text of an empty status, so that the completion has a line to tell even when
    // the work throws before setting one.
    auto line = std::make_shared<std::string>(PanelText({}, false));
    FSummaryRunner.Run([line, settings = FSettings] {
                           *line = PanelText(TBlocking(settings).Status(), BrowsersAreOn(settings));
                           try {
                               // Comes after the line is set, so a failure here does not cost the
                               // panel its text.
                               RenewBrowsers(settings);
                           } catch (const Exception&) {
                               // The browsers keep the block they loaded; the next change tries again.
                           }
                       },
                       [this, line](const std::string& /*error*/) {
                           // A blocking.conf that cannot be read leaves "off"; the dialog says why.
                           if (OnSummary) OnSummary(*line);
                       });
}

}  // namespace blinket
