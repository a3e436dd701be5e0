// TBlockingForm: the Blocking dialog, sizeable, every text wrapped to its
// width: one list of the sources with a tick box each (the chosen files,
// http(s) addresses and offered lists ticked, Debian's offered lists not
// chosen unticked), their counts of domains and names, when each was last
// read and why one was refused; a box to add a file (typed or chosen) or an
// address, checked before it joins the list; "Apply" (the ticked lists become the chosen ones,
// are read again, downloads included, and the block is written; a source
// that cannot be had is told on its row and the others still block); the
// routes of the block with their state (the system route, and the browsers'
// route as a switch that needs no password, refused before anything changes
// when its proxy auto-config would not fit); "Turn Blocking Off" (both routes
// taken away, the lists kept); "My hosts" (the allowed hosts, and the user's
// own blocked hosts with Add and Remove); and "Check" (why a name is or is
// not blocked). Every operation runs on the shared TBlockingRunner; the
// dialog only shows and starts them. Built on the toolkit model; never
// includes a front. UI thread only.
#pragma once

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "app/settings/Settings.h"
#include "platform/ui/Form.h"

namespace blinket {

class TBlocking;
class TBlockingRunner;
class TButton;
class TCheckBox;
class TEdit;
class TGroupBox;
class TLabel;
class TOpenDialog;
class TPanel;
class TProgressBar;
class TStringGrid;

class TBlockingForm : public TForm {
public:
    explicit TBlockingForm(TComponent* owner);

    TLabel* Intro;
    TStringGrid* SourceGrid;
    TPanel* AddRow;
    TEdit* SourceEdit;
    TButton* ChooseFile1;
    TButton* AddList1;
    TOpenDialog* OpenDialog1;
    TLabel* SourceHint;
    TGroupBox* Routes;
    TLabel* BlockState;
    TCheckBox* Browsers1;
    TLabel* BrowserLine;
    TLabel* BrowserNote;
    TGroupBox* MyHosts;
    TStringGrid* AllowedGrid;
    TButton* RemoveAllowed1;
    TStringGrid* BlockedGrid;
    TEdit* BlockEdit;
    TButton* AddBlocked1;
    TButton* RemoveBlocked1;
    TGroupBox* CheckGroup;
    TEdit* CheckEdit;
    TButton* Check1;
    TLabel* CheckAnswer;
    TProgressBar* Progress1;
    TLabel* ProgressLine;
    TPanel* ButtonRow;
    TButton* TurnOff1;
    TButton* Apply1;
    TButton* Close1;

    // The runner of every operation and the settings of the browsers' route;
    // set once before the window is first shown. The dialog shows its progress.
    void SetRunner(TBlockingRunner* runner, const TSettings& settings);
    // Shows the window and reads the sources, the routes and the user's hosts again.
    void ShowBlocking();
    // Reads them again in the background.
    void Refresh();

    void ChooseFile1Click(TComponent* sender);
    void AddList1Click(TComponent* sender);
    void Apply1Click(TComponent* sender);
    void TurnOff1Click(TComponent* sender);
    void Browsers1Click(TComponent* sender);
    void RemoveAllowed1Click(TComponent* sender);
    void AddBlocked1Click(TComponent* sender);
    void RemoveBlocked1Click(TComponent* sender);
    void Check1Click(TComponent* sender);
    void Close1Click(TComponent* sender);

    // One row of the sources. Value type.
    struct TSourceRow {
        std::string Source;
        int Domains = -1;  // -1: not known
        int Names = -1;
        std::string LastRead;
        bool Chosen = false;   // remembered as one to block
        bool Offered = false;  // one of Debian's lists
    };

private:
    // Runs change on the runner (none: only reads), then reads what the
    // dialog shows; both are shown when it ends, with the line change returns
    // (or doneLine), or a failure of either in a box. after follows with
    // whether it went well.
    void RunThenShow(std::function<std::string(TBlocking&)> change, std::string doneLine,
                     std::function<void(bool ok)> after = nullptr);
    void ShowRows();
    void ShowHosts(TStringGrid& grid, const std::vector<std::string>& hosts);
    void SetBusy(bool busy);
    // The host of hosts (shown in grid) at the selected row; empty when none.
    std::string SelectedHost(const TStringGrid& grid, const std::vector<std::string>& hosts) const;

    TBlockingRunner* FRunner = nullptr;
    TSettings FSettings;
    std::vector<TSourceRow> FRows;
    // Ticks the user changed since the last Apply, by source.
    std::map<std::string, bool> FTicks;
    // Why a source was refused at the last Apply, by source.
    std::map<std::string, std::string> FRefused;
    std::vector<std::string> FAllowed;
    std::vector<std::string> FBlocked;
    bool FBrowsersOn = false;
    bool FBrowsersFit = true;
};

}  // namespace blinket
