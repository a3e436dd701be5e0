#include "app/blocking/ui/BlockingWindow.h"

#include <algorithm>
#include <memory>

#include "app/blocking/Blocking.h"
#include "app/blocking/ui/BlockingRunner.h"
#include "app/hosts/BoundedRead.h"
#include "app/settings/BrowserAddress.h"
#include "platform/rtl/AsciiText.h"
#include "platform/ui/Application.h"
#include "platform/ui/Button.h"
#include "platform/ui/Edit.h"
#include "platform/ui/Label.h"
#include "platform/ui/ProgressBar.h"
#include "platform/ui/StringGrid.h"
#include "app/blocking/BlockSources.h"

namespace blinket {

namespace {

// What the table and the state line show, read on the runner's thread.
struct TShown {
    bool Read = false;
    std::vector<TBlockingForm::TSourceRow> Rows;
    std::string State;
};

// The route, what the block in place blocks and whether it is up to date.
std::string BlockStateText(const TBlockingStatus& status) {
    std::string text = status.Route == TBlockRoute::None
                           ? std::string("Nothing is blocked: no block in place.")
                           : BlockingSummary(status) + ". " +
                                 (status.UpToDate ? std::string("It is up to date.") : "Not up to date: " + status.Mismatch);
    if (status.SystemRoute) {
        text += "\r\nRoute: the name-service module, for every program that looks names up through glibc.";
    } else {
        text += "\r\nRoute: /etc/hosts (the name-service module is not installed)";
        const TWrittenBlock& written = status.State.Written;
        if (status.Route == TBlockRoute::Hosts && status.Matches && written.Domains > 0)
            text += ": " + Plural(written.Domains, "domain is", "domains are") +
                    " blocked as exact names only, their subdomains are not";
        text += ".";
    }
    if (status.Address != kBrowserAddress)
        text += std::string("\r\nBlocked hosts go to 127.0.0.1: the browser address ") + kBrowserAddress +
                " is not on lo, and " + kBrowserAddressCost + ".";
    return text;
}

// The sources with their counts, then the offered lists not chosen with theirs.
void ReadShown(TBlocking& blocking, TShown& shown) {
    const TBlockingStatus status = blocking.Status();
    for (const TBlockSource& source : status.State.Sources) {
        const bool read = !source.LastRead.empty();
        shown.Rows.push_back({source.Source, read ? source.Domains : -1, read ? source.Names : -1, source.LastRead, true});
    }
    for (const TOfferedList& list : OfferedLists()) {
        bool chosen = false;
        for (const TBlockSource& source : status.State.Sources) chosen = chosen || source.Source == list.Name;
        if (chosen) continue;
        TBlockingForm::TSourceRow row{list.Name, -1, -1, {}, false};
        try {
            const TSourceCount count = CountSource(list.Name);
            row.Domains = count.Domains;
            row.Names = count.Names;
        } catch (const EBlocklist&) {
            // Listed without a count; choosing it says why it cannot be read.
        }
        shown.Rows.push_back(row);
    }
    shown.State = BlockStateText(status);
    shown.Read = true;
}

}  // namespace

TBlockingForm::TBlockingForm(TComponent* owner) : TForm(owner) {
    SetName("BlockingForm");
    SetCaption("Blinket Blocking");
    SetClientSize(420, 316);

    SourceGrid = Named(new TStringGrid(this, this), "SourceGrid");
    SourceGrid->SetBounds(8, 8, 404, 130);
    SourceGrid->SetColCount(4);
    SourceGrid->SetRowCount(2);
    SourceGrid->SetColWidths(0, 200);
    SourceGrid->SetColWidths(1, 60);
    SourceGrid->SetColWidths(2, 50);
    SourceGrid->SetColWidths(3, 90);
    SourceGrid->SetRowCells(0, {"Source", "Domains", "Names", "Read"});
    SourceGrid->OnGetCellAlignment = [](TComponent*, int col, int, TAlignment& alignment) {
        if (col == 1 || col == 2) alignment = TAlignment::taRightJustify;
    };

    SourceEdit = Named(new TEdit(this, this), "SourceEdit");
    SourceEdit->SetBounds(8, 145, 224, 21);
    const auto button = [this](const char* name, const char* caption, int left, int top, int width,
                               void (TBlockingForm::*handler)(TComponent*)) {
        auto* entry = Named(new TButton(this, this), name);
        entry->SetBounds(left, top, width, 23);
        entry->SetCaption(caption);
        entry->OnClick = [this, handler](TComponent* sender) { (this->*handler)(sender); };
        return entry;
    };
    AddSource1 = button("AddSource1", "Add Source", 238, 144, 84, &TBlockingForm::AddSource1Click);
    RemoveSource1 = button("RemoveSource1", "Remove Source", 328, 144, 84, &TBlockingForm::RemoveSource1Click);
    SourceHint = Named(new TLabel(this, this), "SourceHint");
    SourceHint->SetBounds(8, 172, 404, 13);
    SourceHint->SetCaption("A file, an http(s) address, or a list offered by Debian (select it and Add Source).");

    BlockState = Named(new TLabel(this, this), "BlockState");
    BlockState->SetBounds(8, 194, 404, 42);
    Progress1 = Named(new TProgressBar(this, this), "Progress1");
    Progress1->SetBounds(8, 240, 404, 16);
    Progress1->SetProgress(0, 1);
    ProgressLine = Named(new TLabel(this, this), "ProgressLine");
    ProgressLine->SetBounds(8, 260, 404, 13);

    UpdateNow1 = button("UpdateNow1", "Update now", 8, 284, 92, &TBlockingForm::UpdateNow1Click);
    Apply1 = button("Apply1", "Apply", 106, 284, 92, &TBlockingForm::Apply1Click);
    Remove1 = button("Remove1", "Remove", 204, 284, 92, &TBlockingForm::Remove1Click);
    Close1 = button("Close1", "Close", 320, 284, 92, &TBlockingForm::Close1Click);
}

void TBlockingForm::SetRunner(TBlockingRunner* runner) {
    FRunner = runner;
    FRunner->OnProgress = [this](const std::string& line) { ProgressLine->SetCaption(line); };
    FRunner->OnStep = [this](int done, int total) { Progress1->SetProgress(done, total); };
}

void TBlockingForm::ShowBlocking() {
    Show();
    Refresh();
}

void TBlockingForm::Refresh() { RunThenShow(nullptr, {}); }

void TBlockingForm::SetBusy(bool busy) {
    for (TButton* action : {AddSource1, RemoveSource1, UpdateNow1, Apply1, Remove1}) action->SetEnabled(!busy);
}

void TBlockingForm::RunThenShow(std::function<void(TBlocking&)> change, std::string doneLine) {
    if (FRunner == nullptr) return;
    auto shown = std::make_shared<TShown>();
    const bool changed = static_cast<bool>(change);
    const bool started = FRunner->Run(
        [change = std::move(change), shown](TBlocking& blocking) {
            std::string failure;
            try {
                if (change) change(blocking);
            } catch (const std::exception& e) {
                failure = e.what();
            }
            // What is there now, after a failure too; the first failure is the one told.
            try {
                ReadShown(blocking, *shown);
            } catch (const std::exception& e) {
                if (failure.empty()) failure = e.what();
            }
            if (!failure.empty()) throw EBlocklist(failure);
        },
        [this, shown, changed, doneLine = std::move(doneLine)](const std::string& error) {
            SetBusy(false);
            if (shown->Read) {
                FRows = shown->Rows;
                ShowRows();
                BlockState->SetCaption(shown->State);
            }
            Progress1->SetProgress(error.empty() && changed ? 1 : 0, 1);
            ProgressLine->SetCaption(error.empty() ? doneLine : "Failed: " + error);
            if (!error.empty())
                Application->MessageDlg("Blocking: " + error, TMsgDlgType::mtWarning, TMsgDlgButtons::mbOK);
        });
    if (!started) {
        ProgressLine->SetCaption("Busy with another change; try again when it is done.");
        return;
    }
    SetBusy(true);
}

void TBlockingForm::ShowRows() {
    TStringGrid& grid = *SourceGrid;
    grid.BeginUpdate();
    grid.SetRowCount(static_cast<int>(std::max<std::size_t>(FRows.size(), 1)) + 1);
    if (FRows.empty()) grid.SetRowCells(1, {"", "", "", ""});
    for (std::size_t i = 0; i < FRows.size(); ++i) {
        const TSourceRow& row = FRows[i];
        grid.SetRowCells(static_cast<int>(i) + 1,
                         {row.Source + (row.Chosen ? "" : " (offered, not used)"),
                          row.Domains < 0 ? std::string() : Grouped(row.Domains),
                          row.Names < 0 ? std::string() : Grouped(row.Names),
                          row.Chosen ? (row.LastRead.empty() ? std::string("not yet") : row.LastRead) : std::string()});
    }
    grid.EndUpdate();
}

std::vector<std::string> TBlockingForm::ChosenSources() const {
    std::vector<std::string> sources;
    for (const TSourceRow& row : FRows)
        if (row.Chosen) sources.push_back(row.Source);
    return sources;
}

void TBlockingForm::AddSource1Click(TComponent* /*sender*/) {
    std::string source(AsciiTrim(SourceEdit->Text()));
    const int selected = SourceGrid->Row() - 1;
    if (source.empty() && selected >= 0 && selected < static_cast<int>(FRows.size()) && !FRows[selected].Chosen)
        source = FRows[selected].Source;
    if (source.empty()) {
        Application->MessageDlg("Type a file or an http(s) address first, or select a list offered by Debian.",
                                TMsgDlgType::mtInformation, TMsgDlgButtons::mbOK);
        return;
    }
    std::vector<std::string> sources = ChosenSources();
    sources.push_back(source);
    SourceEdit->SetText({});
    RunThenShow([sources](TBlocking& blocking) { blocking.SetSources(sources); },
                "Added. Apply writes the block with it.");
}

void TBlockingForm::RemoveSource1Click(TComponent* /*sender*/) {
    const int selected = SourceGrid->Row() - 1;
    if (selected < 0 || selected >= static_cast<int>(FRows.size()) || !FRows[selected].Chosen) return;
    std::vector<std::string> sources;
    for (int i = 0; i < static_cast<int>(FRows.size()); ++i)
        if (FRows[i].Chosen && i != selected) sources.push_back(FRows[i].Source);
    RunThenShow([sources](TBlocking& blocking) { blocking.SetSources(sources); },
                "Removed. Apply writes the block without it.");
}

void TBlockingForm::UpdateNow1Click(TComponent* /*sender*/) {
    RunThenShow([](TBlocking& blocking) { blocking.Update(); }, "Every source read again.");
}

void TBlockingForm::Apply1Click(TComponent* /*sender*/) {
    RunThenShow([](TBlocking& blocking) { blocking.Apply(); }, "The block is written.");
}

void TBlockingForm::Remove1Click(TComponent* /*sender*/) {
    RunThenShow([](TBlocking& blocking) { blocking.Remove(); }, "The block is taken out.");
}

void TBlockingForm::Close1Click(TComponent* /*sender*/) { Close(); }

}  // namespace blinket
