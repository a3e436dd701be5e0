// TBlockingForm: the Blocking dialog: the sources (the chosen files, http(s)
// addresses and offered lists with their counts of domains and names and when
// each was last read, and the offered Debian lists not chosen yet with
// theirs), adding and removing a source, the route and what the block in
// place blocks, and "Update now" (read and download the sources again),
// "Apply" (write the block) and "Remove" (take it out) with a progress bar. Every operation runs on the shared
// TBlockingRunner; the dialog only shows and starts them. Built on the
// toolkit model; never includes a front. UI thread only.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "platform/ui/Form.h"

namespace blinket {

class TBlocking;
class TBlockingRunner;
class TButton;
class TEdit;
class TLabel;
class TProgressBar;
class TStringGrid;

class TBlockingForm : public TForm {
public:
    explicit TBlockingForm(TComponent* owner);

    TStringGrid* SourceGrid;
    TEdit* SourceEdit;
    TButton* AddSource1;
    TButton* RemoveSource1;
    TLabel* SourceHint;
    TLabel* BlockState;
    TProgressBar* Progress1;
    TLabel* ProgressLine;
    TButton* UpdateNow1;
    TButton* Apply1;
    TButton* Remove1;
    TButton* Close1;

    // The runner of every operation; set once before the window is first
    // shown. The dialog shows its progress.
    void SetRunner(TBlockingRunner* runner);
    // Shows the window and reads the sources and /etc/hosts again.
    void ShowBlocking();
    // Reads the sources' counts and /etc/hosts again in the background.
    void Refresh();

    void AddSource1Click(TComponent* sender);
    void RemoveSource1Click(TComponent* sender);
    void UpdateNow1Click(TComponent* sender);
    void Apply1Click(TComponent* sender);
    void Remove1Click(TComponent* sender);
    void Close1Click(TComponent* sender);

    // One row of the sources table. Value type.
    struct TSourceRow {
        std::string Source;
        int Domains = -1;  // -1: not known
        int Names = -1;
        std::string LastRead;
        bool Chosen = false;
    };

private:
    // Runs change (none: only reads), then reads what the table and the state
    // line show; both are shown when it ends, with doneLine, or a failure of
    // either in a box.
    void RunThenShow(std::function<void(TBlocking&)> change, std::string doneLine);
    void ShowRows();
    void SetBusy(bool busy);
    std::vector<std::string> ChosenSources() const;

    TBlockingRunner* FRunner = nullptr;
    std::vector<TSourceRow> FRows;
};

}  // namespace blinket
