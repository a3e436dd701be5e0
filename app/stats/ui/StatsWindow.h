// TStatsForm: the Statistics window, sizeable: the period (today, 7 or 30
// days) in a drop-down list at its top, a summary with the HTTP/HTTPS split,
// the top blocked hosts and top referring sites as sortable tables with
// counts and shares (their names whole: the tables take the room a larger
// window gives), and two bar charts (hits per hour of the last 24 hours, per
// day of the last 30 days); "Clear Statistics…" in its menu asks first; a host row's context menu has "Allow HOST"
// and "Block HOST…", named after the row's host. Refresh reads the keeper's figures off the UI thread (SQL) and shows
// them when they come; the owner calls it when the keeper flushed while the
// window is shown. Built on
// the toolkit model; never includes a front. UI thread only.
#pragma once

#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <vector>

#include "app/stats/StatsReport.h"
#include "platform/ui/BackgroundRunner.h"
#include "platform/ui/Form.h"

namespace blinket {

class TChart;
class TComboBox;
class TLabel;
class TPanel;
class TMainMenu;
class TMenuItem;
class TPopupMenu;
class TStatsKeeper;
class TStringGrid;

class TStatsForm : public TForm {
public:
    // Rows per table.
    static constexpr int TableRows = 100;

    explicit TStatsForm(TComponent* owner);

    TPanel* PeriodPanel;
    TLabel* PeriodLabel;
    // "Today", "Last 7 days", "Last 30 days".
    TComboBox* PeriodBox;
    TLabel* Summary;
    TPanel* TablePanel;
    TStringGrid* HostGrid;
    TStringGrid* SiteGrid;
    TChart* HourChart;
    TChart* DayChart;
    TMainMenu* StatsMenu;
    TMenuItem* Statistics1;
    TMenuItem* ClearStatistics1;
    TMenuItem* Close1;
    // The host table's context menu.
    TPopupMenu* HostPopup;
    TMenuItem* AllowThisHost1;
    TMenuItem* BlockThisHost1;

    // "Allow HOST" on a host row: the owner takes the host out of the block;
    // "Block HOST…": the owner blocks it.
    std::function<void(const std::string& host)> OnAllowHost;
    std::function<void(const std::string& host)> OnBlockHost;

    // The statistics shown; set once before the window is first shown.
    void SetKeeper(TStatsKeeper* keeper) { FKeeper = keeper; }
    // Reads the figures again (this run's hits up to now and the file's) in
    // the background; they are shown when read.
    void Refresh();
    // From a Refresh or a clearing until what it read is shown.
    bool Refreshing() const { return FRunner.Busy(); }
    // Shows the window with fresh figures and brings it up.
    void ShowStatistics();
    int Days() const { return FDays; }
    // The period as picked: 1, 7 or 30 days (PeriodBox follows; Refresh reads).
    void SetDays(int days);
    // The clock of the figures; a test may set it.
    std::function<std::time_t()> Now = [] { return std::time(nullptr); };

    void PeriodBoxChange(TComponent* sender);
    void ClearStatistics1Click(TComponent* sender);
    void Close1Click(TComponent* sender);
    void AllowThisHost1Click(TComponent* sender);
    void BlockThisHost1Click(TComponent* sender);

private:
    // A table's rows and how it is sorted (by name up, or by hits down).
    struct TTable {
        TStringGrid* Grid = nullptr;
        std::vector<TStatsRow> Rows;
        bool ByName = false;
        bool Sites = false;
    };
    // The selected host row's host; empty on the "No hits yet" row.
    std::string SelectedHost() const;
    // Names the host menu's items after the selected row's host.
    void NameHostItems();
    void ShowFigures(const TStatsFigures& figures);
    void SortBy(TTable& table, int col);
    void Fill(TTable& table, std::uint64_t total);
    TStringGrid* NewTable(const char* name, const char* heading, TTable& table, bool sites);

    TStatsKeeper* FKeeper = nullptr;
    int FDays = 1;
    TTable FHosts;
    TTable FSites;
    std::uint64_t FTotal = 0;
    // The queries and the clearing, in the order asked.
    TBackgroundRunner FRunner;
};

}  // namespace blinket
