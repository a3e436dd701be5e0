/*
 * Builds the Blocking dialog and carries its buttons' changes to the shared runner. A click
 * handler takes its input on the UI thread and hands a change to RunThenShow, which runs it in the
 * background, reads the state again with ReadShown into a TShown and, back on the UI thread,
 * copies that into the fields and controls. The dialog thus shows what is in place, after a failed
 * change too, and not what was asked for. SetRunner must come before the first reading. Ticks the
 * user toggles are kept apart from the rows, in FTicks, until an Apply ends.
 */
#include "app/blocking/ui/BlockingWindow.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "app/blocking/BlockSources.h"
#include "app/blocking/Blocking.h"
#include "app/blocking/BrowsersCommand.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/hosts/EBlocklist.h"
#include "app/hosts/HostName.h"
#include "app/settings/BrowserAddress.h"
#include "platform/rtl/AsciiText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/CheckBox.h"
#include "platform/ui/Edit.h"
#include "platform/ui/GroupBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/OpenDialog.h"
#include "platform/ui/Panel.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StringGrid.h"

namespace blinket {

namespace {

// The source table's columns.
enum { colTick, colSource, colDomains, colNames, colRead, colNote, colCount };

// What the dialog shows, read on the runner's thread.
struct TShown {
    // Set as ReadShown's last step, so a reading that threw halfway leaves it false and the dialog
    // keeps what it showed before.
    bool Read = false;
    std::vector<TBlockingForm::TSourceRow> Rows;
    std::string State;
    std::vector<std::string> Allowed;
    std::vector<std::string> Blocked;
    bool BrowsersOn = false;
    std::string BrowserLine;
    // Why the browsers' route cannot be switched on; empty when it can.
    std::string BrowsersUnfit;
};

// The system route, what the block in place blocks and whether it is up to date.
std::string BlockStateText(const TBlockingStatus& status) {
    // An unreadable block is reported with its reason alone; only a readable one that is in place
    // gets the summary and, when it is out of date, the mismatch.
    std::string text = !status.Unreadable.empty() ? "The block in place cannot be read: " + status.Unreadable
                       : status.Route == TBlockRoute::None
                           ? std::string("Nothing is blocked: no block in place.")
                           : BlockingSummary(status) + ". " +
                                 (status.UpToDate ? std::string("It is up to date.") : "Not up to date: " + status.Mismatch);
    // This tells which route the system offers, not which one the block uses, so the line is there
    // even when nothing is blocked.
    if (status.SystemRoute) {
        text += "\r\nSystem route: the name-service module, for every program that looks names up through glibc.";
    } else {
        text += "\r\nSystem route: /etc/hosts (the name-service module is not installed)";
        const TWrittenBlock& written = status.State.Written;
        if (status.Route == TBlockRoute::Hosts && status.Matches && written.Domains > 0)
            text += ": " + Plural(written.Domains, "domain is", "domains are") +
                    " blocked as exact names only, their subdomains are not";
        text += ".";
    }
    // Left out when blocked hosts already go to the browser address, as there is then no cost to
    // explain.
    if (status.Address != kBrowserAddress)
        text += std::string("\r\nBlocked hosts go to 127.0.0.1: the browser address ") + kBrowserAddress +
                " is not on lo, and " + kBrowserAddressCost + ".";
    return text;
}

// The sources with their counts, then the offered lists not chosen with
// theirs; the routes; the user's hosts.
void ReadShown(TBlocking& blocking, const TSettings& settings, TShown& shown) {
    // This one status serves the source rows, the state text and both host lists, so they agree
    // with one another.
    const TBlockingStatus status = blocking.Status();
    const std::vector<TOfferedList> offered = OfferedLists();
    const auto isOffered = [&offered](const std::string& source) {
        return std::any_of(offered.begin(), offered.end(), [&](const TOfferedList& l) { return l.Name == source; });
    };
    for (const TBlockSource& source : status.State.Sources) {
        const bool read = !source.LastRead.empty();
        // A source that was never read gets counts of -1, which ShowRows leaves blank; a 0 would
        // claim that the list is empty.
        shown.Rows.push_back({source.Source, read ? source.Domains : -1, read ? source.Names : -1, source.LastRead, true,
                              isOffered(source.Source)});
    }
    for (const TOfferedList& list : offered) {
        // An offered list that is already a source has its row from the loop above. A second row
        // would share its tick, since FTicks goes by the source's name.
        bool chosen = false;
        for (const TBlockSource& source : status.State.Sources) chosen = chosen || source.Source == list.Name;
        if (chosen) continue;
        TBlockingForm::TSourceRow row{list.Name, -1, -1, {}, false, true};
        try {
            // A list that is not chosen has no kept count in the state, so it is counted now, each
            // time the dialog is read.
            const TSourceCount count = CountSource(list.Name);
            row.Domains = count.Domains;
            row.Names = count.Names;
        } catch (const EBlocklist&) {
            // Listed without a count; ticking it and Apply say why it cannot be read.
        }
        shown.Rows.push_back(row);
    }
    shown.State = BlockStateText(status);
    shown.Allowed = status.State.Allowed;
    shown.Blocked = status.State.Blocked;
    shown.BrowsersOn = BrowsersAreOn(settings);
    shown.BrowserLine = BrowsersStatusLine(settings);
    // Asked only while the browsers' route is off. When it is on the text stays empty, which the
    // dialog takes as a block that fits.
    if (!shown.BrowsersOn) shown.BrowsersUnfit = BrowsersWouldNotFit(settings);
    shown.Read = true;
}

std::string Trimmed(const std::string& text) { return std::string(AsciiTrim(text)); }

}  // namespace

// The controls are made from the edges inward: the bottom rows first, beginning with the lowest,
// and SourceGrid last to fill what remains. Moving a block of this code therefore moves its
// controls on the screen.
TBlockingForm::TBlockingForm(TComponent* owner) : TForm(owner) {
    SetName("BlockingForm");
    SetCaption("Blinket Blocking");
    SetBorderStyle(TFormBorderStyle::bsSizeable);
    SetClientSize(640, 720);
    SetMinClientSize(460, 560);

    // Returns the control with its own type, so that the helpers below can go on to set its
    // caption and handlers.
    const auto docked = [](auto* control, TAlign align, int spacing) {
        control->SetAlign(align);
        control->SetAutoSize(true);
        control->SetBorderSpacing(spacing);
        return control;
    };
    const auto label = [this, &docked](TControl* parent, const char* name, TAlign align, std::string caption) {
        auto* text = docked(Named(new TLabel(this, parent), name), align, 4);
        text->SetWordWrap(true);
        text->SetCaption(std::move(caption));
        return text;
    };
    const auto button = [this, &docked](TControl* parent, const char* name, const char* caption, TAlign align,
                                        void (TBlockingForm::*handler)(TComponent*)) {
        auto* entry = docked(Named(new TButton(this, parent), name), align, 4);
        entry->SetCaption(caption);
        // Captures the member pointer by value, because the click comes long after this helper and
        // its parameters are gone.
        entry->OnClick = [this, handler](TComponent* sender) { (this->*handler)(sender); };
        return entry;
    };
    const auto group = [this, &docked](const char* name, const char* caption) {
        auto* box = docked(Named(new TGroupBox(this, this), name), TAlign::alBottom, 6);
        box->SetCaption(caption);
        return box;
    };
    const auto row = [this, &docked](TControl* parent, const char* name, TAlign align) {
        return docked(Named(new TPanel(this, parent), name), align, 0);
    };
    // Fills what its row leaves free, so it is made after the buttons of that row.
    const auto field = [this](TControl* parent, const char* name, void (TBlockingForm::*handler)(TComponent*)) {
        auto* edit = Named(new TEdit(this, parent), name);
        edit->SetAlign(TAlign::alClient);
        edit->SetBorderSpacing(4);
        // Enter in the box does what its button does, not Apply.
        edit->OnEditingDone = [this, handler](TComponent* sender) { (this->*handler)(sender); };
        return edit;
    };
    // A heading row and one body row, the least that ShowHosts keeps as well.
    const auto hostGrid = [this](TControl* parent, const char* name, const char* title) {
        auto* grid = Named(new TStringGrid(this, parent), name);
        grid->SetAlign(TAlign::alClient);
        grid->SetBorderSpacing(4);
        grid->SetColCount(1);
        grid->SetRowCount(2);
        grid->SetColWidths(0, 240);
        grid->SetCells(0, 0, title);
        return grid;
    };

    Intro = label(this, "Intro", TAlign::alTop,
                  "Tick the lists to block and press Apply: the ticked lists are read again (addresses "
                  "downloaded) and the block is written; a list of yours left unticked is taken off. A list "
                  "that cannot be read says why on its row; the others still block.");
    Intro->SetBorderSpacing(8);

    // From the bottom up.
    ButtonRow = row(this, "ButtonRow", TAlign::alBottom);
    ButtonRow->SetBorderSpacing(4);
    Close1 = button(ButtonRow, "Close1", "Close", TAlign::alRight, &TBlockingForm::Close1Click);
    Apply1 = button(ButtonRow, "Apply1", "Apply", TAlign::alRight, &TBlockingForm::Apply1Click);
    Apply1->Default = true;
    TurnOff1 = button(ButtonRow, "TurnOff1", "Turn Blocking Off", TAlign::alLeft, &TBlockingForm::TurnOff1Click);

    ProgressLine = label(this, "ProgressLine", TAlign::alBottom, {});
    ProgressLine->SetBorderSpacing(TBorderSpacing{.Left = 8, .Right = 8});
    Progress1 = Named(new TProgressBar(this, this), "Progress1");
    Progress1->SetAlign(TAlign::alBottom);
    // Only the height of 14 counts here; the docking to the bottom sets the place and the width.
    Progress1->SetBounds(0, 0, 100, 14);
    Progress1->SetBorderSpacing(TBorderSpacing{.Left = 8, .Top = 4, .Right = 8});
    // None of one step is an empty bar. A total of 0 would stand for an unknown length.
    Progress1->SetProgress(0, 1);

    CheckGroup = group("CheckGroup", "Check a host");
    CheckAnswer = label(CheckGroup, "CheckAnswer", TAlign::alBottom, {});
    TPanel* checkRow = row(CheckGroup, "CheckRow", TAlign::alTop);
    Check1 = button(checkRow, "Check1", "Check", TAlign::alRight, &TBlockingForm::Check1Click);
    CheckEdit = field(checkRow, "CheckEdit", &TBlockingForm::Check1Click);

    MyHosts = group("MyHosts", "My hosts");
    // The group helper turned autosizing on. It is turned off again because the grids inside fill
    // their panels and have no height of their own to offer, so the 160 has to be given.
    MyHosts->SetAutoSize(false);
    MyHosts->SetBounds(0, 0, 100, 160);
    TPanel* allowed = row(MyHosts, "AllowedPanel", TAlign::alLeft);
    // The left half is fixed at a width of 250 and the blocked hosts' panel takes the rest, so a
    // wider window widens only that one.
    allowed->SetAutoSize(false);
    allowed->SetBounds(0, 0, 250, 100);
    TPanel* allowedRow = row(allowed, "AllowedRow", TAlign::alBottom);
    RemoveAllowed1 = button(allowedRow, "RemoveAllowed1", "Disallow", TAlign::alRight, &TBlockingForm::RemoveAllowed1Click);
    AllowedGrid = hostGrid(allowed, "AllowedGrid", "Allowed (never blocked)");
    TPanel* blocked = row(MyHosts, "BlockedPanel", TAlign::alClient);
    TPanel* blockedRow = row(blocked, "BlockedRow", TAlign::alBottom);
    RemoveBlocked1 = button(blockedRow, "RemoveBlocked1", "Unblock", TAlign::alRight, &TBlockingForm::RemoveBlocked1Click);
    AddBlocked1 = button(blockedRow, "AddBlocked1", "Block", TAlign::alRight, &TBlockingForm::AddBlocked1Click);
    BlockEdit = field(blockedRow, "BlockEdit", &TBlockingForm::AddBlocked1Click);
    BlockedGrid = hostGrid(blocked, "BlockedGrid", "Blocked by you (with everything under them)");

    Routes = group("Routes", "Routes of the block");
    BlockState = label(Routes, "BlockState", TAlign::alTop, {});
    Browsers1 = docked(Named(new TCheckBox(this, Routes), "Browsers1"), TAlign::alTop, 4);
    Browsers1->SetCaption("Block in browsers \u2014 no password needed");
    Browsers1->OnClick = [this](TComponent* sender) { Browsers1Click(sender); };
    BrowserLine = label(Routes, "BrowserLine", TAlign::alTop, "Browsers: off");
    BrowserNote = label(Routes, "BrowserNote", TAlign::alTop, {});
    // Hidden until a reading finds that the block does not fit the browsers' route.
    BrowserNote->SetVisible(false);

    AddRow = row(this, "AddRow", TAlign::alBottom);
    AddRow->SetBorderSpacing(TBorderSpacing{.Left = 4, .Right = 4});
    SourceHint = label(AddRow, "SourceHint", TAlign::alBottom,
                       "A list file (typed or chosen) or an http(s) address: a file must exist and hold "
                       "host names; an address is downloaded at Apply.");
    AddList1 = button(AddRow, "AddList1", "Add List", TAlign::alRight, &TBlockingForm::AddList1Click);
    ChooseFile1 = button(AddRow, "ChooseFile1", "Choose File…", TAlign::alRight, &TBlockingForm::ChooseFile1Click);
    OpenDialog1 = Named(new TOpenDialog(this), "OpenDialog1");
    OpenDialog1->Title = "Blinket: a list of hosts to block";
    OpenDialog1->Filter = "Lists (*.txt *.list *.hosts);;All files (*)";
    // HOME may be unset, and then the dialog's starting folder is left as it is.
    if (const char* home = std::getenv("HOME"); home != nullptr) OpenDialog1->InitialDir = home;
    SourceEdit = field(AddRow, "SourceEdit", &TBlockingForm::AddList1Click);

    SourceGrid = Named(new TStringGrid(this, this), "SourceGrid");
    SourceGrid->SetAlign(TAlign::alClient);
    SourceGrid->SetBorderSpacing(8);
    SourceGrid->SetColCount(colCount);
    SourceGrid->SetRowCount(2);
    // The cells of this column hold "1" or "0", as ShowRows writes them.
    SourceGrid->SetCheckColumn(colTick);
    SourceGrid->SetColWidths(colTick, 22);
    SourceGrid->SetColWidths(colSource, 260);
    SourceGrid->SetColWidths(colDomains, 64);
    SourceGrid->SetColWidths(colNames, 56);
    SourceGrid->SetColWidths(colRead, 128);
    SourceGrid->SetColWidths(colNote, 320);
    SourceGrid->SetRowCells(0, {"", "List", "Domains", "Names", "Read", "Note"});
    // Right-aligned, so that the digits of the two counts line up from row to row.
    SourceGrid->OnGetCellAlignment = [](TComponent*, int col, int, TAlignment& alignment) {
        if (col == colDomains || col == colNames) alignment = TAlignment::taRightJustify;
    };
    // The tick is kept by the source's name and not by its row, so it survives a reading that
    // moves the rows. With no sources the grid still has one blank body row: its index 0 is not
    // below a size of 0, and the toggle is ignored.
    SourceGrid->OnCheckboxToggled = [this](TComponent*, int, int gridRow, bool checked) {
        const int index = gridRow - 1;
        if (index >= 0 && index < static_cast<int>(FRows.size())) FTicks[FRows[index].Source] = checked;
    };
}

// The runner is borrowed, not owned. Its progress and step hooks are taken over here, so work that
// others start on the shared runner shows in this dialog too; OnFinished is left alone because the
// main window's summary hangs on it.
void TBlockingForm::SetRunner(TBlockingRunner* runner, const TSettings& settings) {
    FRunner = runner;
    FSettings = settings;
    FRunner->OnProgress = [this](const std::string& line) { ProgressLine->SetCaption(line); };
    FRunner->OnStep = [this](int done, int total) { Progress1->SetProgress(done, total); };
}

// The window comes up at once with what it last held, and the reading fills it in when it ends.
void TBlockingForm::ShowBlocking() {
    Show();
    Refresh();
}

// A reading without a change; its empty line clears the progress text when it succeeds.
void TBlockingForm::Refresh() { RunThenShow(nullptr, {}); }

// Close1 is not among the buttons, so the dialog can be closed while work runs.
void TBlockingForm::SetBusy(bool busy) {
    for (TButton* action : {ChooseFile1, AddList1, Apply1, TurnOff1, RemoveAllowed1, AddBlocked1, RemoveBlocked1, Check1})
        action->SetEnabled(!busy);
    // A route that is on can be switched off even if the block does not fit; one that is off can
    // be switched on only if it does.
    Browsers1->SetEnabled(!busy && (FBrowsersOn || FBrowsersFit));
}

// Runs change off the UI thread, reads the state again and shows it. A non-empty line from change
// replaces doneLine, and after hears whether both the change and the reading succeeded. When the
// runner is busy neither change nor after is called, and only the progress line says so.
void TBlockingForm::RunThenShow(std::function<std::string(TBlocking&)> change, std::string doneLine,
                                std::function<void(bool ok)> after) {
    if (FRunner == nullptr) return;
    // Shared by the work, which fills it in, and the completion, which reads it on the UI thread
    // after the work has ended.
    auto shown = std::make_shared<TShown>();
    auto told = std::make_shared<std::string>(std::move(doneLine));
    // Noted before change is moved into the work, since it cannot be asked after that.
    const bool changed = static_cast<bool>(change);
    const bool started = FRunner->Run(
        [change = std::move(change), shown, told, settings = FSettings](TBlocking& blocking) {
            std::string failure;
            try {
                // Empty for a plain Refresh, which only reads.
                if (change) {
                    std::string line = change(blocking);
                    if (!line.empty()) *told = std::move(line);
                }
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // What is there now, after a failure too; the first failure is the one told.
            try {
                ReadShown(blocking, settings, *shown);
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
            // Thrown only now, after the reading, so that the runner hands the failure to the
            // completion while shown already holds the present state.
            if (!failure.empty()) throw EBlocklist(failure);
        },
        [this, shown, told, changed, after = std::move(after)](const std::string& error) {
            // When the reading itself failed, the fields and controls keep their last values.
            if (shown->Read) {
                FRows = shown->Rows;
                FAllowed = shown->Allowed;
                FBlocked = shown->Blocked;
                FBrowsersOn = shown->BrowsersOn;
                FBrowsersFit = shown->BrowsersUnfit.empty();
                ShowRows();
                ShowHosts(*AllowedGrid, FAllowed);
                ShowHosts(*BlockedGrid, FBlocked);
                BlockState->SetCaption(shown->State);
                BrowserLine->SetCaption(shown->BrowserLine);
                BrowserNote->SetCaption(
                    FBrowsersFit ? std::string()
                                 : "The block does not fit in a browser's proxy auto-config, so the browsers' "
                                   "route stays off: " +
                                       shown->BrowsersUnfit);
                BrowserNote->SetVisible(!FBrowsersFit);
            }
            // Done outside the block above because a click has already flipped the box. If
            // switching the browsers on fails, the state still says off and the tick is taken
            // back.
            Browsers1->SetChecked(FBrowsersOn);
            // Must follow the new FBrowsersOn and FBrowsersFit, from which it decides whether the
            // check box is enabled.
            SetBusy(false);
            // Full only after a change that succeeded; a Refresh or a failure leaves the bar
            // empty.
            Progress1->SetProgress(error.empty() && changed ? 1 : 0, 1);
            ProgressLine->SetCaption(error.empty() ? *told : "Failed: " + error);
            if (!error.empty()) Application->Tell("Blocking: " + error, TMsgDlgType::mtWarning);
            // Comes last, so that a handler can alter what was just shown, as Apply1Click does
            // with the rows.
            if (after) after(error.empty());
        });
    if (!started) {
        ProgressLine->SetCaption("Busy with another change; try again when it is done.");
        return;
    }
    // Only after the run was accepted: a refused one has no completion to enable the buttons
    // again.
    SetBusy(true);
}

// Entry i of FRows goes to grid row i + 1, below the heading. Apply1Click and the tick handler
// count on that shift.
void TBlockingForm::ShowRows() {
    TStringGrid& grid = *SourceGrid;
    grid.BeginUpdate();
    // Keeps at least one body row: no sources give max(0, 1) + 1 = 2 grid rows, three give 4.
    // Without sources the body row is blanked, so that no old text stays in it.
    grid.SetRowCount(static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) + 1);
    if (FRows.empty()) grid.SetRowCells(1, {"0", "", "", "", "", ""});
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TSourceRow& row = FRows[i];
        // A tick the user toggled wins over the stored choice. A chosen list that was unticked
        // stays unticked through a Refresh, until an Apply ends and clears FTicks.
        const auto tick = FTicks.find(row.Source);
        const bool ticked = tick != FTicks.end() ? tick->second : row.Chosen;
        std::string note;
        // The first case that fits gives the note: a refusal at the last Apply, then a list that
        // is not used, then one not read yet. A chosen list that was read and not refused has
        // none.
        if (const auto refused = FRefused.find(row.Source); refused != FRefused.end() && row.Chosen)
            note = "refused: " + refused->second;
        else if (!row.Chosen)
            note = row.Offered ? "offered by Debian, not used" : "not used";
        else if (row.LastRead.empty())
            note = "not read yet: Apply reads it";
        grid.SetRowCells(static_cast<int>(i) + 1,
                         {ticked ? "1" : "0", row.Source, row.Domains < 0 ? std::string() : Grouped(row.Domains),
                          row.Names < 0 ? std::string() : Grouped(row.Names),
                          row.Chosen ? (row.LastRead.empty() ? std::string("not yet") : row.LastRead) : std::string(),
                          note});
    }
    grid.EndUpdate();
}

// Host i stands in grid row i + 1, the shift that SelectedHost takes back.
void TBlockingForm::ShowHosts(TStringGrid& grid, const std::vector<std::string>& hosts) {
    grid.BeginUpdate();
    grid.SetRowCount(static_cast<int>(std::max<std::size_t>(hosts.size(), 1)) + 1);
    // An empty list says so, greyed, rather than offering a blank row to pick.
    if (hosts.empty()) grid.SetCells(0, 1, "None yet");
    for (std::size_t i = 0; i < hosts.size(); ++i) grid.SetCells(0, static_cast<int>(i) + 1, hosts[i]);
    grid.SetEnabled(!hosts.empty());
    grid.EndUpdate();
}

std::string TBlockingForm::SelectedHost(const TStringGrid& grid, const std::vector<std::string>& hosts) const {
    const int row = grid.Row();
    // The host is taken from the list and not from the cell, so the "None yet" text is never
    // returned: with no hosts, row 1 is beyond a size of 0. The heading, row 0, gives an empty
    // name as well.
    if (row < 1 || row > static_cast<int>(hosts.size())) return {};
    return hosts[static_cast<std::size_t>(row - 1)];
}

void TBlockingForm::ChooseFile1Click(TComponent* sender) {
    if (!OpenDialog1->Execute()) return;
    // Checked and added like a typed one.
    SourceEdit->SetText(OpenDialog1->FileName);
    AddList1Click(sender);
}

// Keeps the new source with the others but writes no block; that waits for Apply.
void TBlockingForm::AddList1Click(TComponent* /*sender*/) {
    const std::string given = Trimmed(SourceEdit->Text());
    if (given.empty()) {
        Application->Tell("Type a list file or an http(s) address first.", TMsgDlgType::mtInformation);
        return;
    }
    RunThenShow(
        [given](TBlocking& blocking) -> std::string {
            const std::string source = NormalizeSource(given);
            std::string counted;
            // A file is read and parsed before it is kept; an address is downloaded at Apply.
            if (!IsURLSource(source)) {
                const TSourceCount count = CountSource(source);
                // Thrown before SetSources, so a file without names leaves the kept sources as
                // they were.
                if (count.Domains + count.Names == 0)
                    throw EBlocklist(TerminalSafe(source) + " holds no host names a block could take");
                counted = " (" + Plural(count.Domains, "domain", "domains") + ", " +
                          Plural(count.Names, "name", "names") + ")";
            }
            std::vector<std::string> sources;
            // SetSources gets the whole list, so the kept sources are gathered first and the new
            // one goes last. The comparison uses the normalized form, and a duplicate ends the
            // work before anything is stored.
            for (const TBlockSource& kept : blocking.State().Sources) {
                if (kept.Source == source) throw EBlocklist(TerminalSafe(source) + " is in the list already");
                sources.push_back(kept.Source);
            }
            sources.push_back(source);
            blocking.SetSources(sources);
            return "Added " + TerminalSafe(source) + counted + ". Apply blocks it.";
        },
        {},
        [this](bool ok) {
            // Cleared only on success, so that a source that was refused can be corrected in the
            // box.
            if (ok) SourceEdit->SetText({});
        });
}

void TBlockingForm::Apply1Click(TComponent* /*sender*/) {
    std::vector<std::string> ticked;
    // Starts below the heading. The second test leaves out the blank row that stands in the grid
    // when there are no sources. The names are copied here, because the work must not touch the
    // grid from its own thread.
    for (int row = 1; row < SourceGrid->RowCount(); ++row)
        if (SourceGrid->Checked(row) && row - 1 < static_cast<int>(FRows.size())) ticked.push_back(FRows[row - 1].Source);
    if (ticked.empty()) {
        Application->Tell("Tick at least one list to block. To take the whole block away, use Turn Blocking Off.",
                          TMsgDlgType::mtInformation);
        return;
    }
    // Filled on the runner's thread and taken over by the completion, which puts the reasons on
    // the rows.
    auto refused = std::make_shared<std::map<std::string, std::string>>();
    RunThenShow(
        [ticked, refused](TBlocking& blocking) -> std::string {
            // The order matters: the ticked lists become the sources first, Update then reads
            // those, and Apply writes the block.
            blocking.SetSources(ticked);
            const auto note = [&refused](const TBlockPlan& plan) {
                // emplace keeps a reason that is already there, so of two refusals of one source
                // the earlier is shown.
                for (const TSourceCount& count : plan.Counts)
                    if (!count.Refused.empty()) refused->emplace(count.Source, count.Refused);
            };
            // The download's reason comes first: the write only finds no copy.
            note(blocking.Update());
            const TBlockPlan plan = blocking.Apply();
            note(plan);
            // Counts the plan's lists with the refused ones among them: three counts, one of them
            // refused, give "3 lists, 1 list refused".
            std::string line = "The block is written: " + Plural(static_cast<long long>(plan.Counts.size()), "list", "lists");
            if (!refused->empty())
                line += ", " + Plural(static_cast<long long>(refused->size()), "list", "lists") + " refused (see its row)";
            return line + ".";
        },
        {},
        [this, refused](bool /*ok*/) {
            // Failed or not, the user's ticks give way to the stored choice. RunThenShow has drawn
            // the rows already, with the old ticks and refusals, so they are drawn once more.
            FTicks.clear();
            FRefused = *refused;
            ShowRows();
        });
}

void TBlockingForm::TurnOff1Click(TComponent* /*sender*/) {
    if (Application->Ask("Turn blocking off? The block is taken out of the system and of the browsers; your lists "
                         "and hosts stay for the next Apply.",
                         "Turn Blocking Off", false) != TModalResult::mrOK)
        return;
    RunThenShow(
        [settings = FSettings](TBlocking& blocking) -> std::string {
            // The system's block goes first. If that fails the browsers' route is not touched, and
            // the failure is told.
            blocking.Remove();
            if (BrowsersAreOn(settings)) BrowsersOff(settings);
            return std::string("Blocking is off; the lists stay for the next Apply.");
        },
        {});
}

void TBlockingForm::Browsers1Click(TComponent* /*sender*/) {
    // The box has already changed when the click arrives, so its state is the wish and not the
    // present route.
    const bool on = Browsers1->Checked();
    // Only switching on is stopped here. The tick is taken back by hand, as no run follows whose
    // completion would do it.
    if (on && !FBrowsersFit) {
        Browsers1->SetChecked(false);
        Application->Tell(BrowserNote->Caption(), TMsgDlgType::mtWarning);
        return;
    }
    RunThenShow(
        [on, settings = FSettings](TBlocking& /*blocking*/) -> std::string {
            if (!on) {
                BrowsersOff(settings);
                return std::string("Browsers: off (the proxy settings from before are back).");
            }
            // The line it returns is shown as the progress text.
            return BrowsersOn(settings);
        },
        {});
}

// Takes the host off the allowed list and no more; a list that names it can then block it again.
void TBlockingForm::RemoveAllowed1Click(TComponent* /*sender*/) {
    const std::string host = SelectedHost(*AllowedGrid, FAllowed);
    if (host.empty()) return;
    RunThenShow(
        [host](TBlocking& blocking) -> std::string {
            blocking.Disallow(host);
            return host + " is left to the lists again.";
        },
        {});
}

void TBlockingForm::AddBlocked1Click(TComponent* /*sender*/) {
    // Trimmed and lowered, so " Example.COM " is blocked and reported as example.com.
    const std::string host = AsciiLowerCase(Trimmed(BlockEdit->Text()));
    if (host.empty()) {
        Application->Tell("Type the host to block first.", TMsgDlgType::mtInformation);
        return;
    }
    RunThenShow(
        [host](TBlocking& blocking) -> std::string {
            blocking.Block(host);
            return host + " is blocked, with everything under it.";
        },
        {},
        [this](bool ok) {
            // A name that was refused stays in the box to be corrected.
            if (ok) BlockEdit->SetText({});
        });
}

void TBlockingForm::RemoveBlocked1Click(TComponent* /*sender*/) {
    // Empty when no host is picked, and then nothing runs.
    const std::string host = SelectedHost(*BlockedGrid, FBlocked);
    if (host.empty()) return;
    RunThenShow(
        [host](TBlocking& blocking) -> std::string {
            blocking.Unblock(host);
            return host + " is left to the lists again.";
        },
        {});
}

// Changes nothing, yet goes through RunThenShow, where a TBlocking is at hand; the rest of the
// dialog is read again along the way.
void TBlockingForm::Check1Click(TComponent* /*sender*/) {
    const std::string host = Trimmed(CheckEdit->Text());
    if (host.empty()) {
        Application->Tell("Type the host to check first.", TMsgDlgType::mtInformation);
        return;
    }
    // Set by the work and shown only on success. After a failure the answer is cleared, so that an
    // earlier host's answer does not stand under the new name.
    auto answer = std::make_shared<std::string>();
    RunThenShow(
        [host, answer](TBlocking& blocking) -> std::string {
            *answer = HostCheckText(blocking.Check(host));
            return std::string("Checked ") + TerminalSafe(host) + ".";
        },
        {},
        [this, answer](bool ok) { CheckAnswer->SetCaption(ok ? *answer : std::string()); });
}

void TBlockingForm::Close1Click(TComponent* /*sender*/) { Close(); }

}  // namespace blinket
