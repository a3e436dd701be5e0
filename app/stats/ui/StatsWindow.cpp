/*
 * Shows the counted hits of a chosen period as a summary, two sortable tables and two bar charts,
 * and offers to clear them or to allow or block a listed host. A refresh flushes the keeper and
 * computes the figures in the background; ShowFigures then stores the rows, and SortBy orders them
 * and passes them to Fill. The tables keep their rows beside the grids in the same order, which is
 * how a selected grid row leads back to its host. Nothing is read until a keeper is set.
 */
#include "app/stats/ui/StatsWindow.h"

#include <algorithm>
#include <memory>

#include "app/hosts/HostName.h"
#include "app/stats/StatsKeeper.h"
#include "platform/rtl/Exception.h"
#include "platform/ui/Application.h"
#include "platform/ui/Chart.h"
#include "platform/ui/ComboBox.h"
#include "platform/ui/Label.h"
#include "platform/ui/Menus.h"
#include "platform/ui/Panel.h"
#include "platform/ui/StringGrid.h"

namespace blinket {

namespace {

// The result takes its length from strftime, which returns 0 when the text does not fit in the
// buffer, so a format that is too long gives an empty string. The longest used here, a full date,
// takes 10 characters.
std::string LocalText(std::time_t when, const char* format) {
    std::tm local{};
    localtime_r(&when, &local);
    char text[32];
    return std::string(text, std::strftime(text, sizeof text, format, &local));
}

// Serves both the period box and the summary line, so the two name a period alike: 1 gives
// "Today", 7 gives "Last 7 days".
std::string SpanText(int days) {
    return days == 1 ? std::string("Today") : "Last " + std::to_string(days) + " days";
}

// The periods of PeriodBox, in its order.
constexpr int kPeriods[] = {1, 7, 30};

}  // namespace

TStatsForm::TStatsForm(TComponent* owner) : TForm(owner) {
    SetName("StatsForm");
    SetCaption("Blinket Statistics");
    SetBorderStyle(TFormBorderStyle::bsSizeable);
    SetClientSize(720, 640);
    // Small enough for a laptop screen at twice the scale (960 × 540 logical pixels).
    SetMinClientSize(520, 450);

    // Docked from the top: the period, the summary, the tables; the charts at the bottom.
    PeriodPanel = Named(new TPanel(this, this), "PeriodPanel");
    PeriodPanel->SetAlign(TAlign::alTop);
    PeriodPanel->SetAutoSize(true);
    PeriodPanel->SetBorderSpacing(TBorderSpacing{.Left = 8, .Top = 6, .Right = 8});
    PeriodLabel = Named(new TLabel(this, PeriodPanel), "PeriodLabel");
    PeriodLabel->SetCaption("Period:");
    PeriodLabel->SetAlign(TAlign::alLeft);
    PeriodLabel->SetAutoSize(true);
    PeriodLabel->SetBorderSpacing(TBorderSpacing{.Right = 6});
    PeriodBox = Named(new TComboBox(this, PeriodPanel), "PeriodBox");
    PeriodBox->SetAlign(TAlign::alLeft);
    PeriodBox->SetAutoSize(true);
    std::vector<std::string> periods;
    // Built from kPeriods itself, so an item's index in the box is also its index in the array;
    // SetDays and PeriodBoxChange rely on that.
    for (const int days : kPeriods) periods.push_back(SpanText(days));
    PeriodBox->SetItems(std::move(periods));
    PeriodBox->OnChange = [this](TComponent* sender) { PeriodBoxChange(sender); };

    Summary = Named(new TLabel(this, this), "Summary");
    Summary->SetAlign(TAlign::alTop);
    Summary->SetAutoSize(true);
    Summary->SetBorderSpacing(TBorderSpacing{.Left = 8, .Top = 6, .Right = 8, .Bottom = 2});

    DayChart = Named(new TChart(this, this), "DayChart");
    DayChart->SetAlign(TAlign::alBottom);
    DayChart->SetBounds(0, 0, 0, 150);
    DayChart->SetBorderSpacing(TBorderSpacing{.Left = 8, .Right = 8, .Bottom = 8});
    DayChart->SetTitle("Hits per day, last 30 days");
    HourChart = Named(new TChart(this, this), "HourChart");
    HourChart->SetAlign(TAlign::alBottom);
    HourChart->SetBounds(0, 0, 0, 150);
    HourChart->SetBorderSpacing(TBorderSpacing{.Left = 8, .Right = 8, .Bottom = 4});
    HourChart->SetTitle("Hits per hour, last 24 hours");

    // The sites keep their width; the hosts take what a larger window gives.
    TablePanel = Named(new TPanel(this, this), "TablePanel");
    TablePanel->SetAlign(TAlign::alClient);
    TablePanel->SetBorderSpacing(TBorderSpacing{.Left = 8, .Top = 4, .Right = 8, .Bottom = 6});
    // Both tables are placed in TablePanel, so it has to exist before NewTable is called.
    SiteGrid = NewTable("SiteGrid", "Referring site", FSites, true);
    SiteGrid->SetAlign(TAlign::alRight);
    SiteGrid->SetBounds(0, 0, 320, 0);
    SiteGrid->SetBorderSpacing(TBorderSpacing{.Left = 8});
    HostGrid = NewTable("HostGrid", "Blocked host", FHosts, false);
    HostGrid->SetAlign(TAlign::alClient);

    StatsMenu = Named(new TMainMenu(this), "StatsMenu");
    // Entries join their parent in the order of the calls, which sets the menu's order. A null
    // handler leaves OnClick unset, as for the "Statistics" heading and the separator.
    const auto item = [this](TMenuItem* parent, const char* name, const char* caption,
                             void (TStatsForm::*handler)(TComponent*)) {
        auto* entry = Named(new TMenuItem(this), name);
        entry->SetCaption(caption);
        if (handler != nullptr) entry->OnClick = [this, handler](TComponent* sender) { (this->*handler)(sender); };
        parent->Add(entry);
        return entry;
    };
    Statistics1 = item(StatsMenu->Items(), "Statistics1", "Statistics", nullptr);
    ClearStatistics1 = item(Statistics1, "ClearStatistics1", "Clear Statistics…", &TStatsForm::ClearStatistics1Click);
    item(Statistics1, "N2", "-", nullptr);
    Close1 = item(Statistics1, "Close1", "Close", &TStatsForm::Close1Click);
    SetMenu(StatsMenu);

    HostPopup = Named(new TPopupMenu(this), "HostPopup");
    AllowThisHost1 = item(HostPopup->Items(), "AllowThisHost1", "Allow this host", &TStatsForm::AllowThisHost1Click);
    BlockThisHost1 = item(HostPopup->Items(), "BlockThisHost1", "Block this host…", &TStatsForm::BlockThisHost1Click);
    HostGrid->PopupMenu = HostPopup;
    // A right click selects the row first: the items then name its host.
    HostGrid->OnClick = [this](TComponent*) { NameHostItems(); };
    // Gives the two items their first captions and enabled state while the host table is still
    // empty, before any click.
    NameHostItems();
}

// Makes a grid with a heading row and one row below it, and ties it to its table. The header
// handler keeps a reference to the table, so pass one that lives as long as the grid, not a local.
TStringGrid* TStatsForm::NewTable(const char* name, const char* heading, TTable& table, bool sites) {
    auto* grid = Named(new TStringGrid(this, TablePanel), name);
    grid->SetColCount(3);
    grid->SetRowCount(2);
    grid->SetColWidths(0, 180);
    grid->SetColWidths(1, 60);
    grid->SetColWidths(2, 56);
    // Whole names: the column grows to the longest, the table scrolls sideways past its width.
    grid->SetFitColumn(0);
    grid->SetRowCells(0, {heading, "Hits", "Share"});
    // Columns 1 and 2 hold figures and align right; column 0, the name, keeps the grid's own
    // alignment.
    grid->OnGetCellAlignment = [](TComponent*, int col, int, TAlignment& alignment) {
        if (col > 0) alignment = TAlignment::taRightJustify;
    };
    grid->OnHeaderClick = [this, &table](TComponent*, int col) { SortBy(table, col); };
    table.Grid = grid;
    table.Sites = sites;
    return grid;
}

void TStatsForm::Refresh() {
    if (FKeeper == nullptr) return;
    // A refresh asked while one runs reads again after it: the hits may be newer.
    auto figures = std::make_shared<TStatsFigures>();
    // The work gets copies of the keeper pointer, the time and the period, so it reads no changing
    // field of the form while the UI thread goes on. Only the second step touches the controls.
    FRunner.Run(
        [keeper = FKeeper, figures, now = Now(), days = FDays] {
            // Flushed before the read, so that hits counted since the last round are in the
            // figures too.
            keeper->Flush(false);
            *figures = StatsFigures(keeper->Store(), now, days, TableRows);
        },
        [this, figures](const std::string& error) {
            // A failed read keeps the figures shown; the store says its problems itself.
            if (error.empty()) ShowFigures(*figures);
        });
}

void TStatsForm::ShowFigures(const TStatsFigures& figures) {
    // Set before the SortBy calls below: they end in Fill, which computes each row's share from
    // FTotal.
    FTotal = figures.Total;
    // The summary's second line counts refused HTTPS hits as HTTPS, and the third splits them
    // again. With 50 HTTP, 30 answered and 20 refused of 100 hits, it reads "HTTP 50 (50.0%),
    // HTTPS 50 (50.0%)".
    const std::uint64_t https = figures.HTTPS + figures.HTTPSRefused;
    // Short lines, so that the least window shows them whole without wrapping.
    Summary->SetCaption(SpanText(FDays) + " (since " + LocalText(figures.Since, "%Y-%m-%d") + "): " +
                        std::to_string(figures.Total) + " hits, " + std::to_string(figures.ThisHour) +
                        " this hour\r\nHTTP " + std::to_string(figures.HTTP) + " (" +
                        ShareText(figures.HTTP, figures.Total) + "), HTTPS " + std::to_string(https) + " (" +
                        ShareText(https, figures.Total) + ")\r\nHTTPS: " + std::to_string(figures.HTTPS) +
                        " with the local certificate authority, " + std::to_string(figures.HTTPSRefused) +
                        " refused");
    FHosts.Rows = figures.Hosts;
    FSites.Rows = figures.Sites;
    // The new rows arrive with most hits first; sorting again restores the order by name if the
    // user had picked that, and fills the grid.
    SortBy(FHosts, -1);
    SortBy(FSites, -1);

    std::vector<std::string> labels;
    std::vector<double> values;
    // HourStarts is read at the index of Hours, so both must have the same length; the days below
    // pair up the same way.
    for (std::size_t i = 0; i < figures.Hours.size(); ++i) {
        labels.push_back(LocalText(figures.HourStarts[i], "%H:00"));
        values.push_back(static_cast<double>(figures.Hours[i]));
    }
    HourChart->SetBars(std::move(labels), std::move(values));
    // The vectors were moved from, which leaves their contents unspecified; clearing makes them
    // empty and fit for the second chart.
    labels.clear();
    values.clear();
    for (std::size_t i = 0; i < figures.DaysHits.size(); ++i) {
        labels.push_back(LocalText(figures.DayStarts[i], "%m-%d"));
        values.push_back(static_cast<double>(figures.DaysHits[i]));
    }
    DayChart->SetBars(std::move(labels), std::move(values));
}

// Column 0 sorts by name, ascending; columns 1 and 2 both sort by hits, since a share of the same
// total gives the same order. A second click on a heading does not reverse it.
void TStatsForm::SortBy(TTable& table, int col) {
    // A header click picks the order; -1 keeps it (a refresh).
    if (col >= 0) table.ByName = col == 0;
    if (table.ByName)
        std::stable_sort(table.Rows.begin(), table.Rows.end(),
                         [](const TStatsRow& a, const TStatsRow& b) { return a.Name < b.Name; });
    else
        std::stable_sort(table.Rows.begin(), table.Rows.end(), [](const TStatsRow& a, const TStatsRow& b) {
            // Equal counts fall back to the name, so the order stays the same from one refresh to
            // the next: a 5, c 5, b 9 becomes b, a, c.
            return a.Hits != b.Hits ? a.Hits > b.Hits : a.Name < b.Name;
        });
    Fill(table, FTotal);
}

// Writes the rows in their present order, row i of the table to grid row i + 1 because the heading
// is row 0. Three rows give a grid of four, none a grid of two.
void TStatsForm::Fill(TTable& table, std::uint64_t total) {
    TStringGrid& grid = *table.Grid;
    grid.BeginUpdate();
    // Always one row below the heading, which says so when there is nothing yet.
    grid.SetRowCount(static_cast<int>(std::max<std::size_t>(table.Rows.size(), 1)) + 1);
    if (table.Rows.empty()) grid.SetRowCells(1, {"No hits yet", "", ""});
    for (std::size_t i = 0; i < table.Rows.size(); ++i) {
        const TStatsRow& row = table.Rows[i];
        // Only the shown text is changed by SiteCaption, as for hits without a referrer; the
        // stored row keeps its empty name.
        grid.SetRowCells(static_cast<int>(i) + 1, {table.Sites ? SiteCaption(row.Name) : row.Name,
                                                   std::to_string(row.Hits), ShareText(row.Hits, total)});
    }
    grid.EndUpdate();
}

void TStatsForm::SetDays(int days) {
    // The position found doubles as the box's item index: 7 days is item 1. An unknown period
    // raises before the form has changed.
    const auto at = std::find(std::begin(kPeriods), std::end(kPeriods), days);
    if (at == std::end(kPeriods)) throw ERangeError("Statistics period of " + std::to_string(days) + " days");
    // Must precede Refresh, which copies FDays for its background read.
    FDays = days;
    PeriodBox->SetItemIndex(static_cast<int>(at - std::begin(kPeriods)));
    Refresh();
}

void TStatsForm::ShowStatistics() {
    // Only starts the read, so the window may appear with its earlier figures until the new ones
    // arrive.
    Refresh();
    Show();
}

void TStatsForm::PeriodBoxChange(TComponent* /*sender*/) {
    const int index = PeriodBox->ItemIndex();
    // A negative index means that no item is selected, and the period stays as it was.
    if (index >= 0) SetDays(kPeriods[index]);
}

void TStatsForm::ClearStatistics1Click(TComponent* /*sender*/) {
    if (FKeeper == nullptr) return;
    if (Application->Ask("Clear all statistics?\r\n\r\nEvery counted hit, with its blocked host and referring "
                         "site, is removed from this window and from the statistics file. The hit counter "
                         "and the hit log stay as they are.",
                         "Clear Statistics", true) != TModalResult::mrOK)
        return;
    // Carries the text returned by Clear from the background step to the one that reports it.
    auto problem = std::make_shared<std::string>();
    FRunner.Run([keeper = FKeeper, problem] { *problem = keeper->Clear(); },
                [problem](const std::string& error) {
                    // An error from the run itself goes first, because Clear then returned no text
                    // to show.
                    const std::string why = error.empty() ? *problem : error;
                    if (!why.empty())
                        Application->Tell("The statistics file could not be cleared: " + why,
                                          TMsgDlgType::mtWarning);
                });
    Refresh();
}

void TStatsForm::Close1Click(TComponent* /*sender*/) { Close(); }

// Grid row 1 is Rows[0]. The heading, a missing selection and the "No hits yet" row all give an
// empty string, the last because Rows is then empty. This holds only while Rows is in the order
// shown, so refill the grid after every sort.
std::string TStatsForm::SelectedHost() const {
    const int row = HostGrid->Row() - 1;
    if (row < 0 || row >= static_cast<int>(FHosts.Rows.size())) return {};
    return FHosts.Rows[static_cast<std::size_t>(row)].Name;
}

// A row for which BlockableHostOf returns nothing gets the general captions and disabled items;
// otherwise both items name the host it returned.
void TStatsForm::NameHostItems() {
    const std::string host = BlockableHostOf(SelectedHost());
    AllowThisHost1->SetCaption(host.empty() ? "Allow this host" : "Allow " + host);
    BlockThisHost1->SetCaption(host.empty() ? "Block this host…" : "Block " + host + "…");
    AllowThisHost1->SetEnabled(!host.empty());
    BlockThisHost1->SetEnabled(!host.empty());
}

// Hands on the row's stored name, not the caption's text. Without a selected host or a handler the
// click does nothing.
void TStatsForm::AllowThisHost1Click(TComponent* /*sender*/) {
    const std::string host = SelectedHost();
    if (!host.empty() && OnAllowHost) OnAllowHost(host);
}

// The form changes no list itself; the handler given to ShowWindow decides what blocking the host
// involves.
void TStatsForm::BlockThisHost1Click(TComponent* /*sender*/) {
    const std::string host = SelectedHost();
    if (!host.empty() && OnBlockHost) OnBlockHost(host);
}

}  // namespace blinket
